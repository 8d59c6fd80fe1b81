// GstRef, the graph manager's owning handle for GStreamer references: each
// case watches the object itself (its reference count, a weak reference that
// reports its finalisation) rather than the handle.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <utility>

#include "platform/dshow/quartz/GstRef.h"

namespace {

using quartz::GstRef;

class GstRefTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }

    // Notes in gone when the object is finalised.
    static void Watch(gpointer object, bool* gone) {
        *gone = false;
        g_object_weak_ref(
            G_OBJECT(object), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; },
            gone);
    }
};

TEST_F(GstRefTest, AFactoryElementIsHeldNotFloatingAndABinKeepsItsOwnReference) {
    GstRef<GstElement> bin = quartz::SinkRef(gst_bin_new(nullptr));
    bool gone = true;
    {
        GstRef<GstElement> element = quartz::MakeElement("fakesink");
        ASSERT_TRUE(element);
        EXPECT_FALSE(g_object_is_floating(element.get()));
        EXPECT_EQ(1, GST_OBJECT_REFCOUNT_VALUE(element.get()));
        Watch(element.get(), &gone);
        ASSERT_TRUE(gst_bin_add(GST_BIN(bin.get()), element.get()));
        EXPECT_EQ(2, GST_OBJECT_REFCOUNT_VALUE(element.get()));
    }
    // The handle's reference went; the bin's keeps the element.
    EXPECT_FALSE(gone);
    bin.reset();
    EXPECT_TRUE(gone);
}

TEST_F(GstRefTest, AMoveCarriesTheReferenceAndReleaseHandsItOutWhole) {
    bool gone = true;
    GstRef<GstElement> first = quartz::MakeElement("fakesink");
    ASSERT_TRUE(first);
    Watch(first.get(), &gone);
    GstElement* raw = first.get();

    GstRef<GstElement> second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(raw, second.get());
    EXPECT_EQ(1, GST_OBJECT_REFCOUNT_VALUE(raw));

    GstRef<GstElement> third;
    third = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(1, GST_OBJECT_REFCOUNT_VALUE(raw));

    GstElement* released = third.release();
    EXPECT_FALSE(third);
    EXPECT_FALSE(gone);
    EXPECT_EQ(1, GST_OBJECT_REFCOUNT_VALUE(released));
    // A handle takes it over again and gives it back when reset.
    third.reset(released);
    EXPECT_FALSE(gone);
    third.reset();
    EXPECT_TRUE(gone);
}

TEST_F(GstRefTest, NewRefAddsAReferenceAndAnOutParameterReplacesWhatWasHeld) {
    bool gone = true;
    GstRef<GstElement> owner = quartz::MakeElement("fakesink");
    ASSERT_TRUE(owner);
    Watch(owner.get(), &gone);
    {
        GstRef<GstElement> other = quartz::NewRef(owner.get());
        EXPECT_EQ(2, GST_OBJECT_REFCOUNT_VALUE(owner.get()));
    }
    EXPECT_EQ(1, GST_OBJECT_REFCOUNT_VALUE(owner.get()));

    // out() gives back the reference held before the call fills it.
    GstRef<GstElement> slot = quartz::NewRef(owner.get());
    GstElement** filled = slot.out();
    EXPECT_EQ(nullptr, *filled);
    EXPECT_EQ(1, GST_OBJECT_REFCOUNT_VALUE(owner.get()));
    owner.reset();
    EXPECT_TRUE(gone);

    // An error and a string handed out through out() are the handles' to free.
    GstRef<GError> error;
    g_set_error_literal(error.out(), GST_CORE_ERROR, GST_CORE_ERROR_FAILED, "failed");
    ASSERT_TRUE(error);
    EXPECT_STREQ("failed", error.get()->message);
    GstRef<gchar> text(g_strdup("text"));
    EXPECT_STREQ("text", text.get());
}

}  // namespace
