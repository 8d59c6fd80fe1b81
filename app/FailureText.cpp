/*
 * Turns a result code and the texts that come with it into one line for a person, and strips
 * credentials from URLs. A constant table pairs codes with their symbolic names and plain words;
 * FindCode searches it for both ResultCodeName and FailureReason. FailureReason builds the text
 * that DidNotOpenLine puts after the name of the media. The functions share no changing state, and
 * the credentials are removed only where a caller runs WithoutCredentials on a name.
 */
#include "FailureText.h"

// The platform's result codes: the SDK's headers on Windows.
#include <windows.h>

#include <urlmon.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <cstdio>

namespace vantor {
namespace {

// Codes are held unsigned, since an HRESULT is signed and a failure would otherwise be a negative
// number.
struct KnownCode {
    uint32_t code;
    const char* name;
    const char* words;
};

// The # operator takes the argument as it is spelled, before macro expansion, so the table holds
// the text "E_FAIL" beside its value.
#define KNOWN(code, words) \
    { static_cast<uint32_t>(code), #code, words }
// A Win32 error as an HRESULT (its macro is a function in some SDKs).
#define KNOWN_WIN32(value, name, words) \
    { value, #name, words }

// The codes an opening fails with, and what each means to a person.
constexpr KnownCode kKnownCodes[] = {
    KNOWN(E_FAIL, "it failed"),
    KNOWN(E_ABORT, "the opening was given up"),
    KNOWN_WIN32(0x80070002u, ERROR_FILE_NOT_FOUND, "the file was not found"),
    KNOWN_WIN32(0x80070003u, ERROR_PATH_NOT_FOUND, "the file's folder was not found"),
    KNOWN(E_ACCESSDENIED, "the file may not be read"),
    KNOWN(E_OUTOFMEMORY, "memory ran out"),
    KNOWN(E_INVALIDARG, "the name is not a file or an URL that can be opened"),
    KNOWN(VFW_E_NOT_FOUND, "the file was not found"),
    KNOWN(VFW_E_CANNOT_LOAD_SOURCE_FILTER, "the source cannot be read"),
    KNOWN(VFW_E_UNSUPPORTED_STREAM, "a stream of the media is not supported"),
    KNOWN(VFW_E_NO_DECOMPRESSOR, "there is no decoder for the media"),
    KNOWN(VFW_E_INVALID_FILE_FORMAT, "the file is damaged or not media"),
    KNOWN(VFW_E_UNKNOWN_FILE_TYPE, "the file is not of a known media type"),
    KNOWN(VFW_E_CANNOT_RENDER, "the media has no video that can be shown"),
    KNOWN(VFW_E_CANNOT_CONNECT, "the video could not be connected"),
    KNOWN(VFW_E_TIMEOUT, "it took too long"),
    KNOWN(INET_E_INVALID_URL, "the URL is not valid"),
    KNOWN(INET_E_CANNOT_CONNECT, "the server cannot be reached"),
    KNOWN(INET_E_RESOURCE_NOT_FOUND, "the server was not found"),
    KNOWN(INET_E_OBJECT_NOT_FOUND, "the server has no such media"),
    KNOWN(INET_E_DATA_NOT_AVAILABLE, "the server sent no data"),
    KNOWN(INET_E_DOWNLOAD_FAILURE, "the server's answer could not be read"),
    KNOWN(INET_E_AUTHENTICATION_REQUIRED, "the server asks for a user name and password"),
    KNOWN(INET_E_CONNECTION_TIMEOUT, "the connection timed out"),
    KNOWN(INET_E_UNKNOWN_PROTOCOL, "the URL's scheme is not known"),
    KNOWN(INET_E_SECURITY_PROBLEM, "the secure connection failed"),
    KNOWN(INET_E_REDIRECT_FAILED, "the server's redirection failed"),
    KNOWN(INET_E_INVALID_CERTIFICATE, "the server's certificate is not valid"),
    KNOWN(CERT_E_EXPIRED, "the server's certificate has expired"),
    KNOWN(CERT_E_UNTRUSTEDROOT, "the server's certificate is not trusted"),
    KNOWN(CERT_E_CN_NO_MATCH, "the server's certificate is for another host name"),
};

#undef KNOWN
#undef KNOWN_WIN32

// Null for a code outside the table; callers then fall back to hexadecimal or general words.
const KnownCode* FindCode(uint32_t code) {
    for (const KnownCode& known : kKnownCodes)
        if (known.code == code) return &known;
    return nullptr;
}

}  // namespace

std::string WithoutCredentials(const std::string& name) {
    const size_t scheme = name.find("://");
    if (scheme == std::string::npos) return name;
    const size_t authority = scheme + 3;
    // An '@' in the path, query or fragment is no credential mark, so the search stops at the
    // first of "/?#", or at the end of the text.
    const size_t hostEnd = std::min(name.find_first_of("/?#", authority), name.size());
    const size_t at = name.rfind('@', hostEnd == authority ? authority : hostEnd - 1);
    if (at == std::string::npos || at < authority || at >= hostEnd) return name;
    return name.substr(0, authority) + name.substr(at + 1);
}

std::string ResultCodeName(uint32_t code) {
    if (const KnownCode* known = FindCode(code)) return known->name;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
    return text;
}

// The top bit of an HRESULT marks failure. E_FAIL with no detail and no code text gives "it failed
// (E_FAIL)"; an unlisted code shows its number in the brackets.
std::string FailureReason(uint32_t code, const std::string& codeText, const std::string& detail) {
    if ((code & 0x80000000u) == 0) return std::string();
    const KnownCode* known = FindCode(code);
    std::string reason = !detail.empty() ? detail
                         : known         ? std::string(known->words)
                                         : std::string("it failed");
    reason += " (" + ResultCodeName(code);
    if (!codeText.empty()) reason += ", " + codeText;
    return reason + ")";
}

// Uses the name as given, so a URL has to pass through WithoutCredentials first.
std::string DidNotOpenLine(const std::string& what, const std::string& reason) {
    std::string line = "vantor: " + what + " did not open";
    if (!reason.empty()) line += ": " + reason;
    return line;
}

}  // namespace vantor
