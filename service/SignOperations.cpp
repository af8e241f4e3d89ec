// Signing, verification, envelope, encryption and hash operations of the
// signing manager. The signing operations select a listed set with the
// user's password, sign one item or an array of items and clear the
// toolkit's list unless the page asked to keep it (multiuse) and all went
// well.
#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "HandlerSupport.h"
#include "JSONEX.h"
#include "LOG.h"
#include "VXSIGNOPERMGR.h"
#include "WebToolkitCalls.h"

using quellon::service::KeyboardVendor;
using quellon::service::TakeText;
using quellon::service::WipeOnExit;

namespace {

// The member `name` of value when value is an object and has it.
Json::Value* Member(Json::Value& value, const char* name) {
  // A value that is not an object, such as an array or a string, yields null. A request shaped
  // that way therefore gives no items rather than an error.
  if (!value.isObject()) return nullptr;
  // Json::Value::find takes a begin/end pair and returns a const pointer. The const_cast lets
  // SignRequest replace the request's string item through the same pointer once it has taken a
  // copy.
  return const_cast<Json::Value*>(value.find(name, name + strlen(name)));
}

// An element's text: a string as it is, a number or boolean as its JSON
// text, null as empty. An array or object has no text and counts as empty.
std::string ElementText(const Json::Value& v) {
  // SignRequest skips an element whose text is empty. An array or object element therefore ends up
  // as "" in the results without any signing call.
  if (v.isArray() || v.isObject() || v.isNull()) return std::string();
  return v.asString();
}

// Copies a toolkit output and releases it; empty for none.
std::string Take(char*& text) {
  // A null output becomes an empty string. The copy is made before Free runs, so the text is read
  // while it is still held.
  std::string out = text ? text : "";
  // text is a reference, so Free receives the address of the caller's own variable, not a local
  // copy.
  if (text != nullptr) WebToolkitCalls::Current().Free(reinterpret_cast<void**>(&text));
  return out;
}

// Wipes an item of the page's and gives its memory back: a document to sign
// may take hundreds of megabytes, which are not held on to once signed.
void Discard(std::string& item) {
  // The bytes are cleared first. Swapping with an empty string then hands back the capacity
  // itself, which clear() alone does not promise to do.
  if (!item.empty()) explicit_bzero(&item[0], item.size());
  std::string().swap(item);
}

// As TakeText for an output that holds opened data or a key's secret value:
// its bytes are cleared before the release, which is a plain free.
void TakeSecretText(const char* member, char*& text, Json::Value& reply) {
  // The reply takes its copy before the wipe; in the other order it would receive zeroed bytes.
  VXSIGNOPERMGR::SetStringData(member, text, reply);
  if (text == nullptr) return;
  explicit_bzero(text, strlen(text));
  WebToolkitCalls::Current().Free(reinterpret_cast<void**>(&text));
}

// One signing call: the flag and the item's text (its own, to release once
// signed); fills the signed value and, where the call gives them, the
// signer's certificate and the enveloped identity value. Returns the call's
// code.
using SignOne =
    std::function<int(int flag, std::string item, std::string& value, std::string& cert, std::string& encR)>;

// Per-operation choices for SignRequest. GetSignDataP1 and MakeXMLDSIG set both flags.
// GetSignDataP7 and GetSignFileP7 set neither.
struct SignRules {
  // Appears only in the session log line.
  const char* name;
  // A failed selection answers empty signeddata, cert and encRValue too.
  bool emptyMembersOnSelectionFailure;
  // cert and encRValue follow only successful elements (else every element).
  bool certFromSuccessOnly;
  // Written to the session log once the set is selected; null for none.
  const char* selectedLine;
};

// Selects the set at index with the password, then signs either each element of an items array or
// a single string item through sign. It then fills cert, encRValue, the code and the message. On a
// selection failure it answers only the error, clears the list and returns at once, without
// calling sign. Otherwise it returns the first failing code, or 0.
int SignRequest(const char* sessionID, const SignRules& rules, Json::Value& request, Json::Value& reply,
                Json::Value* items, const SignOne& sign) {
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  const int seckeyboard = KeyboardVendor(request, 0);
  int index = 0;
  int multiuse = 0;
  JSONEX::GetIntValue("index", request, &index);
  JSONEX::GetIntValue("multiuse", request, &multiuse);
  std::string pwd;
  // Declared before the password is filled, so it stays in scope on both return paths below.
  WipeOnExit wipe(pwd);
  VXSIGNOPERMGR::GetPassword("pwd", seckeyboard, request, pwd);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::%s - index:[%d], multiuse:[%d], seckeyboard:[%d]\n", rules.name,
                       index, multiuse, seckeyboard);
  wt.SetKeyboardModule(seckeyboard);
  const int selected = wt.SetCurrentUserCertSet(index, pwd);
  if (selected != 0) {
    if (rules.emptyMembersOnSelectionFailure) {
      VXSIGNOPERMGR::SetStringData("signeddata", "", reply);
      VXSIGNOPERMGR::SetStringData("cert", "", reply);
      VXSIGNOPERMGR::SetStringData("encRValue", "", reply);
    }
    VXSIGNOPERMGR::SetErrorCodeNMessage(selected, reply);
    // A failed selection clears the list whatever multiuse says.
    VXSIGNOPERMGR::ClearAllUserCertList();
    return selected;
  }
  if (rules.selectedLine != nullptr) LOG::WriteSessionLog(sessionID, "%s", rules.selectedLine);
  char* label = nullptr;
  wt.GetTokenInfo(0, &label);
  TakeText("label", label, reply);

  int code = 0;
  std::string cert, encR;
  if (items != nullptr && items->isArray()) {
    Json::Value results(Json::arrayValue);
    const Json::ArrayIndex n = items->size();
    // Every element is signed with flag 1, except the last one when multiuse is 0. With three
    // items, multiuse 0 gives 1,1,0, and multiuse 1 gives 1,1,1. An empty last element is skipped,
    // so in that case no call receives 0.
    int flag = 1;
    for (Json::ArrayIndex i = 0; i < n; ++i) {
      if (multiuse == 0 && i + 1 == n) flag = 0;
      std::string text = ElementText((*items)[i]);
      // Every element keeps its place: a page matches results to its items
      // by position, so a failed one leaves an empty string, never a gap.
      if (text.empty()) {
        VXSIGNOPERMGR::SetJSONValue("", results);
        continue;
      }
      std::string value, c, e;
      const int rc = sign(flag, std::move(text), value, c, e);
      // The first failure is the array's code; a later success does not
      // hide it.
      if (rc != 0 && code == 0) code = rc;
      VXSIGNOPERMGR::SetJSONValue(rc == 0 ? value.c_str() : "", results);
      // With certFromSuccessOnly false, the last element that reached sign supplies cert and
      // encRValue, even if it failed. With it true, the last successful element supplies them.
      // Skipped empty elements never change either.
      if (rc == 0 || !rules.certFromSuccessOnly) {
        cert = c;
        encR = e;
      }
    }
    // signeddata holds one entry per item, in the items' order.
    reply["signeddata"] = results;
  } else {
    // The request's copy of the item goes as soon as it is taken, so a large
    // document is held once on its way to the toolkit.
    std::string item;
    // Anything other than a string or an array (absent, null, a number) leaves item empty. Unlike
    // the array path, sign is still called here, with the empty text.
    if (items != nullptr && items->isString()) {
      item = items->asString();
      *items = Json::Value();
    }
    std::string value;
    // Here only multiuse 1 gives flag 1. The array path instead tests multiuse == 0, so multiuse 2
    // keeps flag 1 on its last element but gives 0 on this path.
    code = sign(multiuse == 1 ? 1 : 0, std::move(item), value, cert, encR);
    VXSIGNOPERMGR::SetStringData("signeddata", value.c_str(), reply);
  }
  VXSIGNOPERMGR::SetStringData("cert", cert.c_str(), reply);
  VXSIGNOPERMGR::SetStringData("encRValue", encR.c_str(), reply);
  VXSIGNOPERMGR::SetErrorCodeNMessage(code, reply);
  // The list is kept only when multiuse is nonzero and the code is 0. An array whose elements were
  // all empty also ends with code 0.
  if (multiuse == 0 || code != 0) VXSIGNOPERMGR::ClearAllUserCertList();
  return code;
}

}  // namespace

// ---- Signing ----------------------------------------------------------------

int VXSIGNOPERMGR::GetSignDataP1(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetSignDataP1 In...\n");
  std::string kmcert;
  JSONEX::GetStringValue("kmcert", request, kmcert);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  // All three outputs are taken whatever rc is, so anything the call handed back is released. The
  // item is not wiped here; it is freed when the call through sign ends.
  auto sign = [&](int flag, const std::string& item, std::string& value, std::string& cert, std::string& encR) {
    char *s = nullptr, *c = nullptr, *e = nullptr;
    const int rc = wt.GenSignatureValue(flag, item, kmcert, &s, &c, &e);
    value = Take(s);
    cert = Take(c);
    encR = Take(e);
    return rc;
  };
  // Items come from the request's top-level plaintext member.
  return SignRequest(sessionID, {"GetSignDataP1", true, true, nullptr}, request, reply, Member(request, "plaintext"),
                     sign);
}

int VXSIGNOPERMGR::GetSignDataP7(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetSignDataP7 In...\n");
  std::string kmcert, charset, hashalg;
  int inCon = 0, plaintype = 0, authattr = 0;
  JSONEX::GetStringValue("kmcert", request, kmcert);
  JSONEX::GetStringValue("charset", request, charset);
  JSONEX::GetStringValue("hashalg", request, hashalg);
  JSONEX::GetIntValue("inCon", request, &inCon);
  Json::Value* input = Member(request, "input");
  // Items sit at input.inputdata.plaintext. If any level is missing, items stays null and
  // SignRequest signs a single empty item.
  Json::Value* inputdata = input ? Member(*input, "inputdata") : nullptr;
  Json::Value* items = nullptr;
  if (inputdata != nullptr && inputdata->isObject()) {
    JSONEX::GetIntValue("plaintype", *inputdata, &plaintype);
    JSONEX::GetIntValue("authattr", *inputdata, &authattr);
    items = Member(*inputdata, "plaintext");
  }
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetSignDataP7 - inCon:[%d], charset:[%s], plaintype:[%d]\n", inCon,
                       charset.c_str(), plaintype);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  auto sign = [&](int flag, std::string item, std::string& value, std::string& cert, std::string& encR) {
    char *s = nullptr, *c = nullptr, *e = nullptr;
    // plaintype 1 signs a hash given by the page, and authattr passes on as 1 only when it is
    // exactly 1 (authattr 2 gives 0). Any other plaintype signs the content with inCon and
    // charset.
    const int rc = plaintype == 1
                       ? wt.MakeSignedDataWithHash(flag, hashalg, item, kmcert, authattr == 1 ? 1 : 0, &s, &c, &e)
                       : wt.MakeSignedData(flag, inCon, item, charset, kmcert, &s, &c, &e);
    // The item is wiped and released right after the toolkit call, before the outputs are copied.
    Discard(item);
    value = Take(s);
    cert = Take(c);
    encR = Take(e);
    return rc;
  };
  return SignRequest(sessionID, {"GetSignDataP7", false, false, "VXSIGNOPERMGR::GetSignDataP7 getdata end...\n"},
                     request, reply, items, sign);
}

int VXSIGNOPERMGR::GetSignFileP7(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetSignFileP7 In...\n");
  int inCon = 0, rettype = 0, rewrite = 0;
  std::string outfilepath;
  JSONEX::GetIntValue("inCon", request, &inCon);
  JSONEX::GetIntValue("rettype", request, &rettype);
  JSONEX::GetStringValue("outfilepath", request, outfilepath);
  Json::Value* input = Member(request, "input");
  Json::Value* items = nullptr;
  if (input != nullptr && input->isObject()) {
    JSONEX::GetIntValue("rewrite", *input, &rewrite);
    items = Member(*input, "inputdata");
  }
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  // Each item is a file path. cert and encRValue are never filled, so the reply carries them
  // empty.
  auto sign = [&](int flag, const std::string& path, std::string& value, std::string&, std::string&) {
    if (!path.empty()) LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetSignFileP7, filepath:[%s]\n", path.c_str());
    // rettype 0 returns the signed data in the reply. Any other rettype has the toolkit write to
    // outfilepath.
    if (rettype == 0) {
      char* s = nullptr;
      const int rc = wt.MakeP7SignedDataFromFile(flag, path, inCon, &s);
      value = Take(s);
      return rc;
    }
    // Set before the call. On the single-item path, signeddata answers outfilepath even when the
    // call fails, while the array path writes "" for a failed element.
    value = outfilepath;
    return wt.MakeP7SignedDataFromFileToFile(flag, path, inCon, rettype, outfilepath, rewrite);
  };
  return SignRequest(sessionID, {"GetSignFileP7", false, false, nullptr}, request, reply, items, sign);
}

int VXSIGNOPERMGR::MakeXMLDSIG(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::MakeXMLDSIG In...\n");
  std::string kmcert;
  int inCon = 0;
  JSONEX::GetStringValue("kmcert", request, kmcert);
  JSONEX::GetIntValue("inCon", request, &inCon);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::MakeXMLDSIG - inCon:[%d]\n", inCon);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  auto sign = [&](int flag, const std::string& item, std::string& value, std::string& cert, std::string& encR) {
    char *s = nullptr, *c = nullptr, *e = nullptr;
    const int rc = wt.MakeXMLDSIG(flag, item, inCon, kmcert, &s, &c, &e);
    value = Take(s);
    cert = Take(c);
    encR = Take(e);
    return rc;
  };
  // Same shape as GetSignDataP1, with inCon passed to the toolkit.
  return SignRequest(sessionID, {"MakeXMLDSIG", true, true, nullptr}, request, reply, Member(request, "plaintext"),
                     sign);
}

// ---- Verification -----------------------------------------------------------

int VXSIGNOPERMGR::VerifyP1SignData(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::VerifyP1SignData In...\n");
  std::string plaintext, signeddata, cert;
  JSONEX::GetStringValue("plaintext", request, plaintext);
  JSONEX::GetStringValue("signeddata", request, signeddata);
  JSONEX::GetStringValue("cert", request, cert);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::VerifyP1SignData - certLen:[%d]\n", static_cast<int>(cert.size()));
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  // An empty cert verifies without one. Otherwise the given certificate is used.
  const int rc = cert.empty() ? wt.VerifySignatureValue(plaintext, signeddata)
                              : wt.VerifySignatureValueWithCert(plaintext, signeddata, cert);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

int VXSIGNOPERMGR::VerifySignedData(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::VerifySignedData In...\n");
  std::string plaintext, signeddata;
  JSONEX::GetStringValue("plaintext", request, plaintext);
  JSONEX::GetStringValue("signeddata", request, signeddata);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::VerifySignedData - detached:[%d]\n", plaintext.empty() ? 0 : 1);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  char* content = nullptr;
  // An empty plaintext means the content is inside signeddata and is answered as plaintext. With a
  // plaintext, only the signature is checked and content stays null.
  const int rc = plaintext.empty() ? wt.VerifySignedData(signeddata, &content)
                                   : wt.VerifySignedData_NoContents(plaintext, signeddata);
  TakeText("plaintext", content, reply);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

int VXSIGNOPERMGR::VerifySignedFile(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::VerifySignedFile In...\n");
  std::string plaintext, signeddata, outfilepath;
  int signtype = 0, signdatatype = 0, rettype = 0;
  JSONEX::GetStringValue("plaintext", request, plaintext);
  JSONEX::GetStringValue("signeddata", request, signeddata);
  JSONEX::GetStringValue("outfilepath", request, outfilepath);
  JSONEX::GetIntValue("signtype", request, &signtype);
  JSONEX::GetIntValue("signdatatype", request, &signdatatype);
  JSONEX::GetIntValue("rettype", request, &rettype);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::VerifySignedFile - signtype:[%d], signdatatype:[%d], rettype:[%d]\n",
                       signtype, signdatatype, rettype);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  char* content = nullptr;
  char* signcert = nullptr;
  // signtype 0 takes the content from the signed file. Any other signtype verifies against the
  // page's plaintext.
  const int rc = signtype == 0 ? wt.VerifySignedFile(signdatatype, signeddata, rettype, outfilepath, &content,
                                                     &signcert)
                               : wt.VerifySignedFile_NoContents(plaintext, signdatatype, signeddata, rettype,
                                                                outfilepath, &content, &signcert);
  TakeText("plaintext", content, reply);
  TakeText("signcert", signcert, reply);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

int VXSIGNOPERMGR::GetRValueFromKey(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetRValueFromKey In...\n");
  const int seckeyboard = KeyboardVendor(request, 0);
  int index = 0;
  JSONEX::GetIntValue("index", request, &index);
  std::string pwd;
  WipeOnExit wipe(pwd);
  GetPassword("pwd", seckeyboard, request, pwd);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::GetRValueFromKey - index:[%d], seckeyboard:[%d]\n", index,
                       seckeyboard);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  // Unlike the signing operations, no set is selected and the list is not cleared. The index and
  // password go straight to the toolkit call.
  wt.SetKeyboardModule(seckeyboard);
  char* r = nullptr;
  LOG::WriteSessionLog(sessionID, "start QLWT_GetRValueFromKey\n");
  const int rc = wt.GetRValueFromKey(index, pwd, &r);
  LOG::WriteSessionLog(sessionID, "end QLWT_GetRValueFromKey \n");
  // The R value is secret, so its bytes are cleared before release.
  TakeSecretText("RValue", r, reply);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

// ---- Envelopes, encryption and hashes ---------------------------------------

int VXSIGNOPERMGR::EnvelopData(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::EnvelopData In...\n");
  std::string kmcert, plaintext;
  int multiuse = 0, certtype = 0, index = 0;
  JSONEX::GetStringValue("kmcert", request, kmcert);
  JSONEX::GetStringValue("plaintext", request, plaintext);
  JSONEX::GetIntValue("multiuse", request, &multiuse);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  int rc = 0;
  // An empty kmcert envelopes to the user's own set, which is selected first. With a kmcert,
  // nothing is selected, and certtype and index stay 0, which is also what the log line shows.
  if (kmcert.empty()) {
    const int seckeyboard = KeyboardVendor(request, 0);
    JSONEX::GetIntValue("certtype", request, &certtype);
    JSONEX::GetIntValue("index", request, &index);
    std::string pwd;
    // Scoped to this block, so the password is wiped when the block ends, before the envelope
    // call.
    WipeOnExit wipe(pwd);
    GetPassword("pwd", seckeyboard, request, pwd);
    wt.SetKeyboardModule(seckeyboard);
    rc = wt.SetCurrentUserCertSet(index, pwd);
  }
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::EnvelopData - certtype:[%d], index:[%d], multiuse:[%d]\n", certtype,
                       index, multiuse);
  char* out = nullptr;
  // A failed selection skips the envelope call and answers its own code.
  if (rc == 0) rc = wt.MakeEnvelopedData(certtype, kmcert, plaintext, &out);
  TakeText("envelopeddata", out, reply);
  SetErrorCodeNMessage(rc, reply);
  // The list is cleared when multiuse is 0, whether or not a set was selected here.
  if (multiuse == 0) ClearAllUserCertList();
  return rc;
}

int VXSIGNOPERMGR::DeEnvelopData(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::DeEnvelopData In...\n");
  std::string envelopeddata;
  int certtype = 0, index = 0;
  JSONEX::GetStringValue("envelopeddata", request, envelopeddata);
  JSONEX::GetIntValue("certtype", request, &certtype);
  JSONEX::GetIntValue("index", request, &index);
  const int seckeyboard = KeyboardVendor(request, 0);
  std::string pwd;
  WipeOnExit wipe(pwd);
  GetPassword("pwd", seckeyboard, request, pwd);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::DeEnvelopData - certtype:[%d], index:[%d]\n", certtype, index);
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  wt.SetKeyboardModule(seckeyboard);
  int rc = wt.SetCurrentUserCertSet(index, pwd);
  char* out = nullptr;
  // Runs only after a successful selection. The opened content is wiped as it is released.
  if (rc == 0) rc = wt.DeEnvelopedData(certtype, envelopeddata, &out);
  TakeSecretText("plaintext", out, reply);
  SetErrorCodeNMessage(rc, reply);
  // Always cleared; this operation reads no multiuse.
  ClearAllUserCertList();
  return rc;
}

int VXSIGNOPERMGR::EncryptData(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::EncryptData In...\n");
  std::string plaintext;
  JSONEX::GetStringValue("plaintext", request, plaintext);
  char* out = nullptr;
  const int rc = WebToolkitCalls::Current().EncryptData(plaintext, &out);
  TakeText("encrypteddata", out, reply);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

// Only symmkey is wiped on exit. plaintext and the other members are not.
int VXSIGNOPERMGR::EncryptDataWithSymmKey(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::EncryptDataWithSymmKey In...\n");
  std::string alg, symmkey, plaintext, charset;
  JSONEX::GetStringValue("alg", request, alg);
  JSONEX::GetStringValue("symmkey", request, symmkey);
  WipeOnExit wipe(symmkey);
  JSONEX::GetStringValue("plaintext", request, plaintext);
  JSONEX::GetStringValue("charset", request, charset);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::EncryptDataWithSymmKey - alg:[%s], charset:[%s]\n", alg.c_str(),
                       charset.c_str());
  char* out = nullptr;
  const int rc = WebToolkitCalls::Current().EncryptDataWithSymmKey(alg, symmkey, plaintext, charset, &out);
  TakeText("encrypteddata", out, reply);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

int VXSIGNOPERMGR::DecryptDataWithSymmKey(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::DecryptDataWithSymmKey In...\n");
  std::string alg, symmkey, encrypteddata, fromcharset, charset;
  JSONEX::GetStringValue("alg", request, alg);
  JSONEX::GetStringValue("symmkey", request, symmkey);
  WipeOnExit wipe(symmkey);
  JSONEX::GetStringValue("encrypteddata", request, encrypteddata);
  JSONEX::GetStringValue("fromcharset", request, fromcharset);
  JSONEX::GetStringValue("charset", request, charset);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::DecryptDataWithSymmKey - alg:[%s], fromcharset:[%s], charset:[%s]\n",
                       alg.c_str(), fromcharset.c_str(), charset.c_str());
  char* out = nullptr;
  const int rc =
      WebToolkitCalls::Current().DecryptDataWithSymmKey(alg, symmkey, encrypteddata, fromcharset, charset, &out);
  // The decrypted text goes out through TakeSecretText, so its bytes are cleared before release.
  TakeSecretText("plaintext", out, reply);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}

int VXSIGNOPERMGR::MakeHash(const char* sessionID, Json::Value& request, Json::Value& reply) {
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::MakeHash In...\n");
  int inputtype = 0;
  std::string hashalg, inputdata;
  JSONEX::GetIntValue("inputtype", request, &inputtype);
  JSONEX::GetStringValue("hashalg", request, hashalg);
  JSONEX::GetStringValue("inputdata", request, inputdata);
  LOG::WriteSessionLog(sessionID, "VXSIGNOPERMGR::MakeHash - inputtype:[%d], hashalg:[%s]\n", inputtype,
                       hashalg.c_str());
  const WebToolkitCalls& wt = WebToolkitCalls::Current();
  char* out = nullptr;
  // Any nonzero inputtype, including -1, treats inputdata as a file path. Only 0 hashes inputdata
  // itself.
  const int rc = inputtype != 0 ? wt.MakeHashDataFile(inputdata, hashalg, &out) : wt.MakeHashData(inputdata, hashalg, &out);
  TakeText("hashdata", out, reply);
  SetErrorCodeNMessage(rc, reply);
  return rc;
}
