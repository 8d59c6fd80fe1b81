// Why media did not open, in one line for a person, and URLs shown without
// the user name and password they may carry. Platform-neutral: the result
// code's text and the graph's detail come from the platform (HostSession).
#pragma once

#include <cstdint>
#include <string>

namespace vantor {

// The URL without "user:password@" before its host ("http://u:p@host/x" is
// shown "http://host/x"); any other text unchanged. Every name the host
// prints goes through it: the project file keeps the URL whole.
std::string WithoutCredentials(const std::string& name);

// The symbolic name of a result code ("INET_E_OBJECT_NOT_FOUND"), or its
// value in hexadecimal ("0x80004005") when the host does not know it.
std::string ResultCodeName(uint32_t code);

// The reason as a person reads it, after "did not open": the graph's detail
// when there is one, else the host's own words for the code, then the code's
// name and the platform's text for it, for example
//   "the server answered 404 Not Found (INET_E_OBJECT_NOT_FOUND, Error: 0x800c0006)".
// Empty when the code is a success (the opening failed outside the graph
// and the module said why).
std::string FailureReason(uint32_t code, const std::string& codeText, const std::string& detail);

// "vantor: <what> did not open", and ": <reason>" when there is one.
std::string DidNotOpenLine(const std::string& what, const std::string& reason);

}  // namespace vantor
