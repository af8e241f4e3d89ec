// Passwords, PINs, private keys and decrypted data must never reach the log
// file in the clear, yet the request and response lines are the main aid
// when a page misbehaves. These helpers rewrite a JSON text for the log with
// the values of secret members replaced by "***", keeping everything else
// byte for byte. They work on the raw text, so they also cover bodies the
// parser rejects, and never fail on any input.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <string>

#include <json/json.h>

namespace quellon {
namespace service {

// `text` with the value of every member named pwd, oldpwd, newpwd, newrepwd,
// pin, pfxpwd, pfx, pri, kmpri, ssn, appkey, RValue, securefileld, symmkey,
// refnum or authcode (at any depth), and of the member `extraName` when given, written as "***".
std::string MaskSecretMembers(const char* text, size_t length, const char* extraName = nullptr);
// The same with a list of further member names.
std::string MaskSecretMembers(const char* text, size_t length, std::initializer_list<const char*> extraNames);
// The same text handed to `put` in pieces (runs of the input and the marks)
// instead of built: a large body is logged without a copy of it.
using MaskedPiece = std::function<void(const char* piece, size_t length)>;
void MaskSecretMembersTo(const char* text, size_t length, std::initializer_list<const char*> extraNames,
                         const MaskedPiece& put);

// Overwrites with zero bytes the text of every secret member above (at any
// depth), and of the member `extraName` when given, with every text inside
// such a member that is an object or array, inside a parsed request, before
// the request is released, so a password does not linger in freed
// memory.
void WipeSecretMembers(Json::Value& value, const char* extraName = nullptr);
void WipeSecretMembers(Json::Value& value, std::initializer_list<const char*> extraNames);

// True when brackets and braces outside strings and comments nest deeper
// than `limit`.
bool JsonNestingAbove(const char* text, size_t length, int limit);

// Parses a request as the JSON reader does (comments collected), but copies
// a large string value (a document's Base64, say) from the text into the
// parsed value once, so that a large request is held at most twice. A text
// that gives a member name twice in one object fails, as malformed JSON does.
bool ParseJsonText(const char* text, size_t length, Json::Value& out);

}  // namespace service
}  // namespace quellon
