// The host's words for a failure: URLs shown without their credentials, and
// the reason after "did not open".
#include <gtest/gtest.h>

#include <string>

#include "FailureText.h"

namespace {

TEST(WithoutCredentials, TakesOutOnlyTheUserAndPassword) {
    struct Case {
        const char* name;
        const char* shown;
    };
    for (const Case& c : {
             Case{"http://viewer:s3cretPw@127.0.0.1:8080/x.mp4", "http://127.0.0.1:8080/x.mp4"},
             Case{"rtsp://admin@camera/live", "rtsp://camera/live"},
             Case{"https://u:p@ss@host/x", "https://host/x"},             // the last '@' ends them
             Case{"http://host/a@b.mp4", "http://host/a@b.mp4"},          // in the path
             Case{"http://host?who=a@b", "http://host?who=a@b"},          // in the query
             Case{"http://u:p@host", "http://host"},                      // no path
             Case{"/media/me@home/clip.mp4", "/media/me@home/clip.mp4"},  // a file
             Case{"", ""},
         })
        EXPECT_EQ(c.shown, vantor::WithoutCredentials(c.name)) << c.name;
}

TEST(FailureReason, DetailOrWordsThenTheCodeAndItsText) {
    EXPECT_EQ("the server answered 404 Not Found (INET_E_OBJECT_NOT_FOUND, Error: 0x800c0006)",
              vantor::FailureReason(0x800C0006u, "Error: 0x800c0006",
                                    "the server answered 404 Not Found"));
    EXPECT_EQ("the file was not found (ERROR_FILE_NOT_FOUND, Error: 0x80070002)",
              vantor::FailureReason(0x80070002u, "Error: 0x80070002", ""));
    EXPECT_EQ("it failed (0x8BADF00D)", vantor::FailureReason(0x8BADF00Du, "", ""))
        << "a code the host does not know, and no text";
    EXPECT_EQ("", vantor::FailureReason(0u, "", "")) << "a success is no reason";
    EXPECT_EQ("", vantor::FailureReason(1u, "", ""));
    EXPECT_EQ("vantor: x.mp4 did not open", vantor::DidNotOpenLine("x.mp4", ""));
    EXPECT_EQ("vantor: x.mp4 did not open: why", vantor::DidNotOpenLine("x.mp4", "why"));
}

}  // namespace
