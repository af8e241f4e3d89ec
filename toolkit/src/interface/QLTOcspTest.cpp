// The OCSP interface: the one-call check against openssl's responder and
// forged answers (ocsp/testdata/ocsp_peer.py on 127.0.0.1), a response
// checked on its own against the context's CA, the request makers read by
// `openssl ocsp -req_text`, the responder functions over openssl's
// requests with openssl judging the answers they build, kinds 1203/1204 of
// certificate verification, and the SCVP refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/QLTTestSupport.h"
#include "interface/QLToolkit.h"
#include "ocsp/ocspTestSupport.h"
#include "util/NetTestPeer.h"

using qlttest::Bytes;

namespace {

// The requestor key file is encrypted PKCS#8 DER under this password; it goes to the toolkit calls
// and to openssl pkcs8 -passin.
const char kPassword[] = "requestor-pw";

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Reads a PEM certificate from the OCSP test data and returns its DER through openssl x509.
Bytes pem(const std::string& name) {
  return bytesOf(qlttest::run("openssl x509 -in '" + ocsptest::dataPath(name) + "' -outform DER"));
}
// The requestor's private key as stored, still encrypted.
Bytes requesterKey() { return qlttest::readFile(ocsptest::dataPath("requestor-key.der")); }

// An output of the toolkit copied out and released.
struct Out {
  unsigned char* p = nullptr;
  int len = 0;
  ~Out() { QLT_API_Free(reinterpret_cast<void**>(&p)); }
  Bytes bytes() const { return p ? Bytes(p, p + len) : Bytes(); }
};
// Owns one toolkit text; str() gives "(null)" for a missing text so it compares directly with the
// expected strings.
struct Text {
  char* p = nullptr;
  ~Text() { QLT_API_Free(reinterpret_cast<void**>(&p)); }
  std::string str() const { return p ? p : "(null)"; }
};

// One-call OCSP check of target.pem with root.pem as its CA against the peer on the given port
// with sign flag 1; material=false drops only the password while certificate and key are still
// passed.
int verifyCertificate(_QLT_API_CTX* ctx, int port, bool material = true) {
  Bytes target = pem("target.pem"), root = pem("root.pem"), req = pem("requestor.pem"), key = requesterKey();
  const unsigned char* pw = reinterpret_cast<const unsigned char*>(kPassword);
  return QLT_OCSP_VerifyCertificate(ctx, target.data(), int(target.size()), root.data(), int(root.size()),
                                    "127.0.0.1", port, 1, material ? pw : nullptr, req.data(), int(req.size()),
                                    key.data(), int(key.size()));
}

// Each row starts a peer in its own mode with an optional index line and uses a fresh context;
// revocation reasons give their own codes (6115, 6121 to 6124), an unknown status 6125, and every
// forged or unfit responder 6126.
TEST(QltOcsp, VerifyCertificateJudgesEachAnswerAgainstItsCa) {
  struct Row {
    const char* what;
    const char* peer;
    const char* index;
    bool material;
    int rc;
    const char* message;
  } rows[] = {
      {"good", "openssl", "V", true, 0, nullptr},
      {"good, unsigned request", "openssl", "V", false, 0, nullptr},
      {"keyCompromise", "openssl", "R,keyCompromise", true, 6115,
       "Revoked Certificate(Revocation Time : 20240102120405)"},
      {"removeFromCRL", "openssl", "R,removeFromCRL", true, 6121,
       "Revoked Certificate(Revocation Time : 20240102120405)"},
      {"revoked without reason", "openssl", "R", true, 6124, "Revoked Certificate(OCSP Reason code : 6124)"},
      {"privilegeWithdrawn", "reason:9", "", true, 6122, nullptr},
      {"aACompromise", "reason:10", "", true, 6123, nullptr},
      {"unknown", "openssl", "", true, 6125, "Revoked Certificate(OCSP Reason code : 6125)"},
      {"the CA itself signs", "openssl:root", "V", true, 0, nullptr},
      {"self-made responder says good", "selfmade-good", "", true, 6126, "failed to get OCSPStatus"},
      {"self-made responder says revoked", "selfmade-revoked", "", true, 6126, "failed to get OCSPStatus"},
      {"responder of another CA's key", "forged-delegate", "", true, 6126, "failed to get OCSPStatus"},
      {"responder without OCSPSigning", "noeku", "", true, 6126, "failed to get OCSPStatus"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // An empty index leaves the responder without the target's serial, which the "unknown" row
    // expects to give 6125.
    ocsptest::Peer peer(row.peer, *row.index ? ocsptest::indexLine(row.index) : "");
    ASSERT_GT(peer.port, 0);
    qlttest::Ctx ctx;
    EXPECT_EQ(row.rc, verifyCertificate(ctx, peer.port, row.material)) << qlttest::lastError(ctx).trace;
    // Rows without a message check only the code.
    if (row.message) {
      EXPECT_EQ(row.message, qlttest::lastError(ctx).message);
    }
  }
}

// The first two calls leave a last error set; the zero-port refusal then returns 1008 without
// replacing the "invalid input SCVP Address" message left by the SCVP call.
TEST(QltOcsp, VerifyCertificateWithoutPortKeepsTheLastError) {
  qlttest::Ctx ctx;
  Bytes target = pem("target.pem");
  QLT_OCSP_Verify_OCSPResponse(ctx, nullptr, 0, nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(1008, qlttest::lastError(ctx).code);
  QLT_SCVP_Protected_Request(ctx, 0, nullptr, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr,
                             nullptr, nullptr);
  EXPECT_EQ(1008, QLT_OCSP_VerifyCertificate(ctx, target.data(), int(target.size()), target.data(),
                                             int(target.size()), "127.0.0.1", 0, 1, nullptr, nullptr, 0, nullptr, 0));
  EXPECT_EQ("invalid input SCVP Address", qlttest::lastError(ctx).message);
  // A NULL context gives 1001 even with one-byte inputs.
  EXPECT_EQ(1001, QLT_OCSP_VerifyCertificate(nullptr, target.data(), 1, target.data(), 1, "h", 1, 1, nullptr, nullptr,
                                             0, nullptr, 0));
}

// A temporary folder owned by the object; path() joins a file name onto it.
struct Files {
  qltest::TempDir dir;
  std::string path(const std::string& n) const { return dir.path() + "/" + n; }
};

// Our request, answered by openssl's responder over an index line.
Bytes opensslAnswer(const Files& f, const Bytes& request, const std::string& index,
                    const std::string& signer = "responder") {
  qlttest::writeFile(f.path("req.der"), request);
  // An empty index line writes an empty index file rather than a lone newline.
  qlttest::writeFile(f.path("index.txt"), bytesOf(index.empty() ? "" : index + "\n"));
  // openssl answers as responder for root.pem's certificates, signing with <signer>.pem and .key
  // and giving a one-day validity.
  qlttest::run("openssl ocsp -index '" + f.path("index.txt") + "' -CA '" + ocsptest::dataPath("root.pem") +
               "' -rsigner '" + ocsptest::dataPath(signer + ".pem") + "' -rkey '" +
               ocsptest::dataPath(signer + ".key") + "' -reqin '" + f.path("req.der") + "' -respout '" +
               f.path("resp.der") + "' -ndays 1 2>/dev/null");
  // An empty result means openssl wrote no response; callers assert on it.
  return qlttest::readFile(f.path("resp.der"));
}

// Builds an OCSP request for target.pem under root.pem with the requester's certificate, encrypted
// key and password; signFlag defaults to 1.
Bytes makeRequest(_QLT_API_CTX* ctx, int signFlag = 1) {
  Bytes target = pem("target.pem"), root = pem("root.pem"), req = pem("requestor.pem"), key = requesterKey();
  Out out;
  EXPECT_EQ(0, QLT_OCSP_Make_OCSPRequest(ctx, target.data(), int(target.size()), root.data(), int(root.size()),
                                         signFlag, reinterpret_cast<const unsigned char*>(kPassword), req.data(),
                                         int(req.size()), key.data(), int(key.size()), &out.p, &out.len))
      << qlttest::lastError(ctx).trace;
  return out.bytes();
}

// Each row builds a signed request, lets openssl answer it and checks the response offline; the
// root must be a trust root, and any revoked or unknown status returns 4101 with a reason code and
// revocation time.
TEST(QltOcsp, ResponseCheckedAgainstTheListedCaItsRequestNames) {
  struct Row {
    const char* what;
    const char* index;
    bool rootTrusted, rootListed;
    int rc;
    int reason;
    const char* time;
  } rows[] = {
      {"good", "V", true, false, 0, -1, nullptr},
      // A self-made CA in the CA list is no anchor: nothing vouches for it.
      {"good, CA only in the CA list", "V", false, true, 6126, -1, nullptr},
      {"keyCompromise", "R,keyCompromise", true, false, 4101, 1, "20240102120405"},
      {"removeFromCRL reads 7", "R,removeFromCRL", true, false, 4101, 7, "20240102120405"},
      {"unspecified", "R,unspecified", true, false, 4101, 0, "20240102120405"},
      {"cACompromise", "R,CACompromise", true, false, 4101, 2, "20240102120405"},
      {"affiliationChanged", "R,affiliationChanged", true, false, 4101, 3, "20240102120405"},
      {"superseded", "R,superseded", true, false, 4101, 4, "20240102120405"},
      {"cessationOfOperation", "R,cessationOfOperation", true, false, 4101, 5, "20240102120405"},
      {"certificateHold", "R,certificateHold,holdInstructionReject", true, false, 4101, 6, "20240102120405"},
      {"no reason", "R", true, false, 4101, 0, nullptr},
      {"unknown reads 8", "", true, false, 4101, 8, nullptr},
      {"no CA in the context", "V", false, false, 6126, -1, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    qlttest::Ctx ctx;
    Bytes root = pem("root.pem");
    if (row.rootTrusted) {
      ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, root.data(), int(root.size())));
    }
    if (row.rootListed) {
      ASSERT_EQ(0, QLT_CERT_SetCACert(ctx, root.data(), int(root.size())));
    }
    Files f;
    Bytes request = makeRequest(ctx);
    Bytes response = opensslAnswer(f, request, *row.index ? ocsptest::indexLine(row.index) : "");
    ASSERT_FALSE(response.empty());
    // reason stays -1 for a good status, and the unknown status reads 8; time stays NULL when no
    // revocation time applies.
    int reason = -1;
    Text time;
    EXPECT_EQ(row.rc, QLT_OCSP_Verify_OCSPResponse(ctx, request.data(), int(request.size()), response.data(),
                                                   int(response.size()), &reason, &time.p))
        << qlttest::lastError(ctx).trace;
    EXPECT_EQ(row.reason, reason);
    EXPECT_EQ(row.time ? row.time : "(null)", time.str());
    if (row.rc == 6126) {
      EXPECT_EQ("failed to verify OCSPRequest message", qlttest::lastError(ctx).message);
    }
  }
}

// A CA-list certificate judges an answer only when its path reaches a
// trust root: the verify fixture's CA signs the answer about its user.
TEST(QltOcsp, ResponseSignedByACaListCertificateNeedsItsRoot) {
  std::string script = qltest::SourcePath("toolkit/src/interface/testdata/verify_fixture.py");
  // The fixture folder is made by running verify_fixture.py; the CA, roots and user certificates
  // below are read from it.
  std::string d = qlttest::sharedFixtureDir("verifyfix", script, std::string(QUELLON_PYTHON) + " '" + script + "'");
  Files f;
  // openssl builds the request here, with ca.pem as issuer of u_good.pem.
  qlttest::run("openssl ocsp -issuer '" + d + "/ca.pem' -cert '" + d + "/u_good.pem' -reqout '" +
               f.path("q.der") + "' 2>/dev/null");
  // The serial is cut from openssl's "serial=..." line without its newline, in the hex form the
  // index file takes.
  std::string serial =
      qlttest::run("openssl x509 -in '" + d + "/u_good.pem' -noout -serial | cut -d= -f2 | tr -d '\\n'");
  // A valid (V) index line for that serial with the user's subject, so openssl answers good.
  qlttest::writeFile(f.path("index.txt"),
                     bytesOf("V\t491231235959Z\t\t" + serial + "\tunknown\t/C=KR/O=Quellon Verify/CN=good\n"));
  // The CA signs the response itself, as its own responder.
  qlttest::run("openssl ocsp -index '" + f.path("index.txt") + "' -CA '" + d + "/ca.pem' -rsigner '" + d +
               "/ca.pem' -rkey '" + d + "/ca.key' -reqin '" + f.path("q.der") + "' -respout '" + f.path("r.der") +
               "' -ndays 1 2>/dev/null");
  Bytes request = qlttest::readFile(f.path("q.der")), response = qlttest::readFile(f.path("r.der"));
  ASSERT_FALSE(request.empty());
  ASSERT_FALSE(response.empty());
  struct Row {
    const char* what;
    const char* root;  // trust root ("" for none)
    int rc;
  } rows[] = {
      {"CA chained to a listed root", "root", 0},
      {"no trust root", "", 6126},
      {"the root's impostor trusted", "root2", 6126},
  };
  // Only ca.der goes in the CA list; the row's root, if any, is the one trust root.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    qlttest::Ctx ctx;
    Bytes ca = qlttest::readFile(d + "/ca.der");
    ASSERT_EQ(0, QLT_CERT_SetCACert(ctx, ca.data(), int(ca.size())));
    if (*row.root) {
      Bytes root = qlttest::readFile(d + "/" + row.root + ".der");
      ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, root.data(), int(root.size())));
    }
    EXPECT_EQ(row.rc, QLT_OCSP_Verify_OCSPResponse(ctx, request.data(), int(request.size()), response.data(),
                                                   int(response.size()), nullptr, nullptr))
        << qlttest::lastError(ctx).trace;
  }
}

// A responder the CA-list CA issued answers for it only when that CA's
// path reaches a trust root, and only with OCSP signing among its purposes.
TEST(QltOcsp, DelegatedResponderOfACaListCa) {
  std::string script = qltest::SourcePath("toolkit/src/interface/testdata/verify_fixture.py");
  std::string d = qlttest::sharedFixtureDir("verifyfix", script, std::string(QUELLON_PYTHON) + " '" + script + "'");
  Files f;
  qlttest::run("openssl ocsp -issuer '" + d + "/ca.pem' -cert '" + d + "/u_good.pem' -reqout '" +
               f.path("q.der") + "' 2>/dev/null");
  std::string serial =
      qlttest::run("openssl x509 -in '" + d + "/u_good.pem' -noout -serial | cut -d= -f2 | tr -d '\\n'");
  qlttest::writeFile(f.path("index.txt"),
                     bytesOf("V\t491231235959Z\t\t" + serial + "\tunknown\t/C=KR/O=Quellon Verify/CN=good\n"));
  for (const char* eku : {"OCSPSigning", "clientAuth"}) {
    std::string n = f.path(std::string("resp_") + eku);
    // The extension file gives the EKU for this pass plus digitalSignature key usage.
    qlttest::writeFile(n + ".ext", bytesOf(std::string("extendedKeyUsage=") + eku + "\nkeyUsage=digitalSignature\n"));
    qlttest::run("openssl req -new -newkey rsa:2048 -nodes -keyout '" + n + ".key' -out '" + n +
                 ".csr' -subj '/C=KR/O=Quellon Verify/CN=resp' 2>/dev/null");
    qlttest::run("openssl x509 -req -in '" + n + ".csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
                 "/ca.key' -set_serial 777 -days 3 -extfile '" + n + ".ext' -out '" + n + ".pem' 2>/dev/null");
    qlttest::run("openssl ocsp -index '" + f.path("index.txt") + "' -CA '" + d + "/ca.pem' -rsigner '" + n +
                 ".pem' -rkey '" + n + ".key' -reqin '" + f.path("q.der") + "' -respout '" + n +
                 ".r' -ndays 1 2>/dev/null");
  }
  Bytes request = qlttest::readFile(f.path("q.der"));
  struct Row {
    const char* what;
    const char* signer;
    const char* root;
    int rc;
  } rows[] = {
      {"responder with OCSPSigning, CA chained", "resp_OCSPSigning", "root", 0},
      {"responder with OCSPSigning, CA not chained", "resp_OCSPSigning", "", 6126},
      {"responder with OCSPSigning, impostor root", "resp_OCSPSigning", "root2", 6126},
      {"responder without OCSPSigning, CA chained", "resp_clientAuth", "root", 6126},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row reads the answer its responder wrote in the loop above.
    Bytes response = qlttest::readFile(f.path(row.signer) + ".r");
    ASSERT_FALSE(response.empty());
    qlttest::Ctx ctx;
    Bytes ca = qlttest::readFile(d + "/ca.der");
    ASSERT_EQ(0, QLT_CERT_SetCACert(ctx, ca.data(), int(ca.size())));
    if (*row.root) {
      Bytes root = qlttest::readFile(d + "/" + row.root + ".der");
      ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, root.data(), int(root.size())));
    }
    EXPECT_EQ(row.rc, QLT_OCSP_Verify_OCSPResponse(ctx, request.data(), int(request.size()), response.data(),
                                                   int(response.size()), nullptr, nullptr))
        << qlttest::lastError(ctx).trace;
  }
}

// A request openssl made with -no_nonce is answered good, but the check returns 6023 with "failed
// to get Nonce" because the request carries no nonce.
TEST(QltOcsp, ResponseToARequestWithoutNonceCannotBeChecked) {
  qlttest::Ctx ctx;
  Bytes root = pem("root.pem");
  ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, root.data(), int(root.size())));
  Files f;
  qlttest::run("openssl ocsp -issuer '" + ocsptest::dataPath("root.pem") + "' -cert '" +
               ocsptest::dataPath("target.pem") + "' -no_nonce -reqout '" + f.path("plain.der") + "' 2>/dev/null");
  Bytes request = qlttest::readFile(f.path("plain.der"));
  Bytes response = opensslAnswer(f, request, ocsptest::indexLine("V"));
  EXPECT_EQ(6023, QLT_OCSP_Verify_OCSPResponse(ctx, request.data(), int(request.size()), response.data(),
                                               int(response.size()), nullptr, nullptr));
  EXPECT_EQ("failed to get Nonce", qlttest::lastError(ctx).message);
}

// A request naming its CA by SHA-256 hashes finds the CA by that hash.
TEST(QltOcsp, ResponseToASha256CertIdFindsItsCa) {
  qlttest::Ctx ctx;
  Bytes root = pem("root.pem");
  ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, root.data(), int(root.size())));
  Files f;
  // -sha256 makes openssl hash the issuer name and key with SHA-256 in the CertID.
  qlttest::run("openssl ocsp -issuer '" + ocsptest::dataPath("root.pem") + "' -sha256 -cert '" +
               ocsptest::dataPath("target.pem") + "' -reqout '" + f.path("q256.der") + "' 2>/dev/null");
  Bytes request = qlttest::readFile(f.path("q256.der"));
  // A keyCompromise answer gives 4101 with reason 1, as the SHA-1 CertID rows do.
  Bytes response = opensslAnswer(f, request, ocsptest::indexLine("R,keyCompromise"));
  int reason = -1;
  Text time;
  EXPECT_EQ(4101, QLT_OCSP_Verify_OCSPResponse(ctx, request.data(), int(request.size()), response.data(),
                                               int(response.size()), &reason, &time.p))
      << qlttest::lastError(ctx).trace;
  EXPECT_EQ(1, reason);
}

// Four request paths read through openssl -req_text: one call signing, a refused call without the
// password, one call unsigned, and two calls around an openssl signature that REQ_Init then
// checks.
TEST(QltOcsp, RequestMakersAreReadByOpenssl) {
  qlttest::Ctx ctx;
  Files f;
  // Sign flag 0 with all the material still signs.
  Bytes request = makeRequest(ctx, 0);
  qlttest::writeFile(f.path("r.der"), request);
  std::string text = qlttest::run("openssl ocsp -reqin '" + f.path("r.der") + "' -req_text 2>&1");
  // The requester's subject, the target's serial 3001, a nonce and the signature algorithm must
  // all show.
  EXPECT_NE(std::string::npos, text.find("Requestor Name: DirName:C = KR, O = Quellon Test, CN = Quellon Test "
                                         "Requestor")) << text;
  EXPECT_NE(std::string::npos, text.find("Serial Number: 3001")) << text;
  EXPECT_NE(std::string::npos, text.find("OCSP Nonce")) << text;
  EXPECT_NE(std::string::npos, text.find("Signature Algorithm: sha256WithRSAEncryption")) << text;

  Bytes target = pem("target.pem"), root = pem("root.pem"), req = pem("requestor.pem"), key = requesterKey();
  Out out;
  // Flag 1 without a password is refused with "invalid input Cert" and leaves out.p NULL.
  EXPECT_EQ(1008, QLT_OCSP_Make_OCSPRequest(ctx, target.data(), int(target.size()), root.data(), int(root.size()), 1,
                                            nullptr, req.data(), int(req.size()), key.data(), int(key.size()), &out.p,
                                            &out.len));
  EXPECT_EQ("invalid input Cert", qlttest::lastError(ctx).message);
  EXPECT_EQ(nullptr, out.p);
  // Without requester material the client builds an unsigned request that
  // names no requester.
  ASSERT_EQ(0, QLT_OCSP_Make_OCSPRequest(ctx, target.data(), int(target.size()), root.data(), int(root.size()), 0,
                                         nullptr, nullptr, 0, nullptr, 0, &out.p, &out.len));
  qlttest::writeFile(f.path("u.der"), out.bytes());
  text = qlttest::run("openssl ocsp -reqin '" + f.path("u.der") + "' -req_text 2>&1");
  EXPECT_EQ(std::string::npos, text.find("Requestor Name")) << text;
  EXPECT_EQ(std::string::npos, text.find("Signature Algorithm")) << text;
  EXPECT_NE(std::string::npos, text.find("Serial Number: 3001")) << text;

  // Two steps around a signature made by openssl.
  Out tbs;
  // Make_TBSRequestData takes the signed request and the requester certificate and gives the bytes
  // to sign; openssl decrypts the PKCS#8 key with the password and signs them with SHA-256.
  ASSERT_EQ(0, QLT_OCSP_Make_TBSRequestData(ctx, request.data(), int(request.size()), req.data(), int(req.size()),
                                            &tbs.p, &tbs.len));
  qlttest::writeFile(f.path("tbs.der"), tbs.bytes());
  qlttest::run("openssl pkcs8 -inform DER -in '" + ocsptest::dataPath("requestor-key.der") +
               "' -passin pass:requestor-pw -out '" + f.path("k.pem") + "' && openssl dgst -sha256 -sign '" +
               f.path("k.pem") + "' -out '" + f.path("sig") + "' '" + f.path("tbs.der") + "'");
  Bytes sig = qlttest::readFile(f.path("sig"));
  Out signedReq;
  // The signature is joined with the TBS data under the sha256WithRSAEncryption OID, with the
  // requester certificate.
  ASSERT_EQ(0, QLT_OCSP_Make_OCSPRequestData(ctx, "1.2.840.113549.1.1.11", req.data(), int(req.size()), tbs.p,
                                             tbs.len, sig.data(), int(sig.size()), &signedReq.p, &signedReq.len));
  qlttest::writeFile(f.path("s.der"), signedReq.bytes());
  text = qlttest::run("openssl ocsp -reqin '" + f.path("s.der") + "' -req_text 2>&1");
  EXPECT_NE(std::string::npos, text.find("Signature Algorithm: sha256WithRSAEncryption")) << text;
  _OCSP_REQ_OBJECT* obj = nullptr;
  // REQ_Init checks the signature, so this request is accepted and the spoiled one below gets
  // 6001.
  EXPECT_EQ(0, QLT_OCSP_REQ_Init(ctx, signedReq.p, signedReq.len, &obj)) << qlttest::lastError(ctx).trace;
  QLT_OCSP_REQ_Finalize(ctx, &obj);
  // A spoiled signature is refused by the same check.
  Bytes spoiled = signedReq.bytes();
  // The flipped bit lies req.size() + 10 bytes from the end of the signed request.
  spoiled[spoiled.size() - req.size() - 10] ^= 1;
  EXPECT_EQ(6001, QLT_OCSP_REQ_Init(ctx, spoiled.data(), int(spoiled.size()), &obj));
  QLT_OCSP_REQ_Finalize(ctx, &obj);

  // Not a request: the client's code, the last error left as it was.
  Bytes junk = bytesOf("junk");
  EXPECT_EQ(6020, QLT_OCSP_Make_TBSRequestData(ctx, junk.data(), int(junk.size()), req.data(), int(req.size()),
                                               &tbs.p, &tbs.len));
  // 6001 is the code the spoiled REQ_Init recorded above, so this check depends on that call
  // running first.
  EXPECT_EQ(6001, qlttest::lastError(ctx).code);
}

// Four openssl requests, with or without a signer and a nonce, go through REQ_Init and the
// getters; signed requests expose signature, certificate, algorithm and subject, unsigned ones
// refuse those with 1020, and the nonce getters follow the nonce the same way.
TEST(QltOcspResponder, OpensslRequestsThroughInitAndGetters) {
  Files f;
  qlttest::run("openssl pkcs8 -inform DER -in '" + ocsptest::dataPath("requestor-key.der") +
               "' -passin pass:requestor-pw -out '" + f.path("k.pem") + "'");
  std::string base = "openssl ocsp -issuer '" + ocsptest::dataPath("root.pem") + "' -cert '" +
                     ocsptest::dataPath("target.pem") + "' ";
  struct Row {
    const char* what;
    std::string options;
    bool isSigned, nonce;
  } rows[] = {
      {"plain with nonce", "", false, true},
      {"plain without nonce", "-no_nonce", false, false},
      {"signed with nonce", "-signer '" + ocsptest::dataPath("requestor.pem") + "' -signkey '" + f.path("k.pem") + "'",
       true, true},
      {"signed without nonce",
       "-no_nonce -signer '" + ocsptest::dataPath("requestor.pem") + "' -signkey '" + f.path("k.pem") + "'", true,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    qlttest::run(base + row.options + " -reqout '" + f.path("q.der") + "' 2>/dev/null");
    Bytes q = qlttest::readFile(f.path("q.der"));
    qlttest::Ctx ctx;
    _OCSP_REQ_OBJECT* obj = nullptr;
    ASSERT_EQ(0, QLT_OCSP_REQ_Init(ctx, q.data(), int(q.size()), &obj)) << qlttest::lastError(ctx).trace;
    Text t;
    EXPECT_EQ(0, QLT_OCSP_GetVersion(ctx, obj, &t.p));
    EXPECT_EQ("V0", t.str());
    Text serial, hash, nameHash, keyHash;
    EXPECT_EQ(0, QLT_OCSP_GetSerial(ctx, obj, &serial.p));
    EXPECT_EQ("3001", serial.str());
    EXPECT_EQ(0, QLT_OCSP_GetHashAlgorithm(ctx, obj, &hash.p));
    EXPECT_EQ("1.3.14.3.2.26", hash.str());
    EXPECT_EQ(0, QLT_OCSP_GetIssuerKeyHash(ctx, obj, &keyHash.p));
    // The expected key hash is openssl's SHA-1 over part of root's public key, cut to 40 hex
    // digits; the pipeline keeps a trailing newline, hence the "\n" added to the toolkit's text.
    std::string expectKeyHash = qlttest::run("openssl x509 -in '" + ocsptest::dataPath("root.pem") +
                                             "' -noout -pubkey | openssl pkey -pubin -outform DER | "
                                             "openssl asn1parse -inform DER -strparse 19 -noout -out /dev/stdout | "
                                             "openssl dgst -sha1 -r | cut -c1-40");
    EXPECT_EQ(expectKeyHash, keyHash.str() + "\n");
    EXPECT_EQ(0, QLT_OCSP_GetIssuerNameHash(ctx, obj, &nameHash.p));
    // A 20-byte SHA-1 hash as hex text is 40 characters.
    EXPECT_EQ(40u, nameHash.str().size());
    Out certID;
    EXPECT_EQ(0, QLT_OCSP_GetCertID(ctx, obj, &certID.p, &certID.len));
    Out sig, cert;
    Text alg, dn;
    if (row.isSigned) {
      EXPECT_EQ(0, QLT_OCSP_GetSignature(ctx, obj, &sig.p, &sig.len));
      EXPECT_EQ(256, sig.len);
      EXPECT_EQ(0, QLT_OCSP_GetCert(ctx, obj, &cert.p, &cert.len));
      EXPECT_EQ(pem("requestor.pem"), cert.bytes());
      EXPECT_EQ(0, QLT_OCSP_GetSignatureAlgorithm(ctx, obj, &alg.p));
      // The algorithm comes back as the toolkit's text "sha256withRSA", not an OID.
      EXPECT_EQ("sha256withRSA", alg.str());
      EXPECT_EQ(0, QLT_OCSP_GetSubjectDN(ctx, obj, &dn.p));
      EXPECT_NE(std::string::npos, dn.str().find("cn=Quellon Test Requestor")) << dn.str();
    } else {
      EXPECT_EQ(1020, QLT_OCSP_GetSignature(ctx, obj, &sig.p, &sig.len));
      EXPECT_EQ("failed to get signature(no signature)", qlttest::lastError(ctx).message);
      EXPECT_EQ(1020, QLT_OCSP_GetCert(ctx, obj, &cert.p, &cert.len));
      EXPECT_EQ(1020, QLT_OCSP_GetSubjectDN(ctx, obj, &dn.p));
      EXPECT_EQ("failed to get subjectDN(no subjectDN)", qlttest::lastError(ctx).message);
    }
    Text oid;
    Out ext;
    if (row.nonce) {
      EXPECT_EQ(0, QLT_OCSP_GetNonceOID(ctx, obj, &oid.p));
      EXPECT_EQ("1.3.6.1.5.5.7.48.1.2", oid.str());
      EXPECT_EQ(0, QLT_OCSP_GetNonceExtension(ctx, obj, &ext.p, &ext.len));
      // The nonce extension comes back as a whole DER SEQUENCE, so its first byte is 0x30.
      EXPECT_EQ(0x30, ext.p[0]);
    } else {
      EXPECT_EQ(1020, QLT_OCSP_GetNonceOID(ctx, obj, &oid.p));
      EXPECT_EQ("failed to get nonceOID(no nonceOID)", qlttest::lastError(ctx).message);
      EXPECT_EQ(1020, QLT_OCSP_GetNonceExtension(ctx, obj, &ext.p, &ext.len));
      EXPECT_EQ("Fail to get nonceExtension(no nonceOID)", qlttest::lastError(ctx).message);
    }
    // GetCrl returns 4 for each row, with NULL outputs.
    EXPECT_EQ(4, QLT_OCSP_GetCrl(ctx, obj, nullptr, nullptr));
    // Finalize sets obj to NULL; a second Finalize, or a getter, on NULL gives 1017.
    EXPECT_EQ(0, QLT_OCSP_REQ_Finalize(ctx, &obj));
    EXPECT_EQ(nullptr, obj);
    EXPECT_EQ(1017, QLT_OCSP_REQ_Finalize(ctx, &obj));
    EXPECT_EQ(1017, QLT_OCSP_GetVersion(ctx, nullptr, &t.p));
  }
}

// A failed decode (6001) still hands out an object that must be finalized; Finalize returning 0
// rather than the 1017 a NULL object gives shows that the NULL-input Init (1008) hands one out as
// well.
TEST(QltOcspResponder, GarbageStillHandsOutAnObject) {
  qlttest::Ctx ctx;
  Bytes junk = bytesOf("\x30\x03\x02\x01\x00");
  _OCSP_REQ_OBJECT* obj = nullptr;
  EXPECT_EQ(6001, QLT_OCSP_REQ_Init(ctx, junk.data(), int(junk.size()), &obj));
  EXPECT_EQ("failed to decode OCSP Request Msg", qlttest::lastError(ctx).message);
  ASSERT_NE(nullptr, obj);
  EXPECT_EQ(0, QLT_OCSP_REQ_Finalize(ctx, &obj));
  EXPECT_EQ(1008, QLT_OCSP_REQ_Init(ctx, nullptr, 0, &obj));
  EXPECT_EQ("failed to set OCSP Request Msg", qlttest::lastError(ctx).message);
  EXPECT_EQ(0, QLT_OCSP_REQ_Finalize(ctx, &obj));
}

// For good, revoked and unknown statuses the toolkit builds response data from the CertID and
// nonce of an openssl request, openssl signs it with the responder key, the toolkit wraps it, and
// openssl must verify it against the request and print the status.
TEST(QltOcspResponder, BuiltResponsesPassOpenssl) {
  Files f;
  qlttest::run("openssl ocsp -issuer '" + ocsptest::dataPath("root.pem") + "' -cert '" +
               ocsptest::dataPath("target.pem") + "' -reqout '" + f.path("q.der") + "' 2>/dev/null");
  Bytes q = qlttest::readFile(f.path("q.der")), responder = pem("responder.pem");
  struct Row {
    int idType, status;
    const char* expect;
  } rows[] = {{1, 0, "Cert Status: good"}, {2, 1, "Cert Status: revoked"}, {1, 2, "Cert Status: unknown"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expect);
    qlttest::Ctx ctx;
    _OCSP_REQ_OBJECT* obj = nullptr;
    ASSERT_EQ(0, QLT_OCSP_REQ_Init(ctx, q.data(), int(q.size()), &obj));
    Out certID, nonce, data, response;
    ASSERT_EQ(0, QLT_OCSP_GetCertID(ctx, obj, &certID.p, &certID.len));
    ASSERT_EQ(0, QLT_OCSP_GetNonceExtension(ctx, obj, &nonce.p, &nonce.len));
    // The object is released once CertID and nonce are copied into the Out buffers.
    QLT_OCSP_REQ_Finalize(ctx, &obj);
    // idType alternates between 1 and 2 across the rows, and both build.
    ASSERT_EQ(0, QLT_OCSP_Make_BasicResponceData(ctx, row.idType, row.status, 1, "20240102120405", certID.p,
                                                 certID.len, nonce.p, nonce.len, responder.data(),
                                                 int(responder.size()), &data.p, &data.len))
        << qlttest::lastError(ctx).trace;
    qlttest::writeFile(f.path("tbs.der"), data.bytes());
    qlttest::run("openssl dgst -sha256 -sign '" + ocsptest::dataPath("responder.key") + "' -out '" + f.path("sig") +
                 "' '" + f.path("tbs.der") + "'");
    Bytes sig = qlttest::readFile(f.path("sig"));
    // Status 0 with signer data makes a full response; the certificate given is responder.pem,
    // which -VAfile names as the responder openssl accepts.
    ASSERT_EQ(0, QLT_OCSP_Make_OCSPResponseData(ctx, 0, "1.2.840.113549.1.1.11", responder.data(),
                                                int(responder.size()), data.p, data.len, sig.data(), int(sig.size()),
                                                &response.p, &response.len));
    qlttest::writeFile(f.path("resp.der"), response.bytes());
    std::string text = qlttest::run("openssl ocsp -respin '" + f.path("resp.der") + "' -reqin '" + f.path("q.der") +
                                    "' -issuer '" + ocsptest::dataPath("root.pem") + "' -VAfile '" +
                                    ocsptest::dataPath("responder.pem") + "' -resp_text 2>&1");
    EXPECT_NE(std::string::npos, text.find("Response verify OK")) << text;
    EXPECT_NE(std::string::npos, text.find(row.expect)) << text;
  }

  qlttest::Ctx ctx;
  Out bare;
  ASSERT_EQ(0, QLT_OCSP_Make_OCSPResponseData(ctx, 3, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &bare.p,
                                              &bare.len));
  // Status 3 with nothing else gives a bare OCSPResponse: 30 03 is the SEQUENCE and 0a 01 03 the
  // ENUMERATED status 3 alone.
  EXPECT_EQ("3003" "0a0103", qlttest::hex(bare.bytes()));
  // Status 7 is refused, and so is status 0 without certificate, data or signature.
  EXPECT_EQ(1008, QLT_OCSP_Make_OCSPResponseData(ctx, 7, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, &bare.p,
                                                 &bare.len));
  EXPECT_EQ(1008, QLT_OCSP_Make_OCSPResponseData(ctx, 0, "1.2.840.113549.1.1.11", nullptr, 0, nullptr, 0, nullptr, 0,
                                                 &bare.p, &bare.len));
  unsigned char one[] = {0x30, 0x00};
  Out out;
  // With CertID and nonce given as an empty SEQUENCE (30 00), status 3 gives 1008 and idType 4
  // gives 6009; a NULL time gives 1008 and leaves out.p NULL.
  EXPECT_EQ(1008, QLT_OCSP_Make_BasicResponceData(ctx, 1, 3, 0, "", one, 2, one, 2, responder.data(),
                                                  int(responder.size()), &out.p, &out.len));
  EXPECT_EQ("invalid input data", qlttest::lastError(ctx).message);
  EXPECT_EQ(6009, QLT_OCSP_Make_BasicResponceData(ctx, 4, 0, 0, "", one, 2, one, 2, responder.data(),
                                                  int(responder.size()), &out.p, &out.len));
  EXPECT_EQ("failed to set OCSPResponse_CertStatus", qlttest::lastError(ctx).message);
  EXPECT_EQ(1008, QLT_OCSP_Make_BasicResponceData(ctx, 1, 0, 0, nullptr, one, 2, one, 2, responder.data(),
                                                  int(responder.size()), &out.p, &out.len));
  EXPECT_EQ(nullptr, out.p);
}

// Each row lacks one argument in turn, and no row writes any output: out, outLen, value and text
// keep the values set before the call.
TEST(QltScvp, ArgumentsCheckedThenNotSupported) {
  qlttest::Ctx ctx;
  char addr[] = "127.0.0.1";
  unsigned char b[] = "x";
  struct Row {
    const char* what;
    char* addr;
    int flag;
    unsigned char *cert, *key, *pw, *user;
    int rc;
    const char* message;
  } rows[] = {
      {"no address", nullptr, 0, b, b, b, b, 1008, "invalid input SCVP Address"},
      {"no certificate", addr, 0, nullptr, b, b, b, 1008, "invalid input certificate"},
      {"flag 1 before the password", addr, 1, b, nullptr, nullptr, nullptr, 4, "invalid input data"},
      {"no password nor key", addr, 0, b, nullptr, nullptr, b, 1008, "invalid input certiicate password"},
      {"no key", addr, 0, b, nullptr, b, b, 1008, "invalid input privatekey"},
      {"no user certificate", addr, 0, b, b, b, nullptr, 1008, "invalid input user cert"},
      {"everything given", addr, 0, b, b, b, b, 4, "not supported"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Outputs start as non-NULL markers (addr and 77) so an output left untouched can be told
    // apart.
    unsigned char* out = reinterpret_cast<unsigned char*>(addr);
    int outLen = 77, value = 77;
    char* text = addr;
    EXPECT_EQ(r.rc, QLT_SCVP_Protected_Request(ctx, 0, r.addr, r.addr ? 9 : 0, r.flag, r.cert, 1, r.key, 1, r.pw, 1,
                                               r.user, 1, &out, &outLen, &value, &text));
    EXPECT_EQ(r.message, qlttest::lastError(ctx).message);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(addr), out);
    EXPECT_EQ(77, outLen);
    EXPECT_EQ(77, value);
    EXPECT_EQ(addr, text);
  }
}

// Kinds 1203/1204: the chain first, then OCSP against the chain's verified
// CA, answered by openssl with that CA signing.
TEST(QltOcsp, VerifyCertificateKindsAskTheChainsCa) {
  std::string script = qltest::SourcePath("toolkit/src/interface/testdata/verify_fixture.py");
  std::string d = qlttest::sharedFixtureDir("verifyfix", script, std::string(QUELLON_PYTHON) + " '" + script + "'");
  qltest::TempDir data;
  // The fixture's CA and key are copied as root.pem and root.key into data, the folder handed to
  // ocsp_peer.py in its "openssl:root" mode.
  qlttest::run("cp '" + d + "/ca.pem' '" + data.path() + "/root.pem' && cp '" + d + "/ca.key' '" + data.path() +
               "/root.key'");
  std::string serial = qlttest::run("openssl x509 -in '" + d + "/u_good.pem' -noout -serial | cut -d= -f2 | tr -d '\\n'");
  // Builds one index line for the user's serial; R lines get a revocation time and keyCompromise,
  // V lines leave that field empty.
  auto index = [&](const std::string& state) {
    return state + "\t491231235959Z\t" + (state == "R" ? "240102030405Z,keyCompromise" : "") + "\t" + serial +
           "\tunknown\t/C=KR/O=Quellon Verify/CN=good\n";
  };
  struct Row {
    const char* what;
    const char* state;
    const char* user;
    int kind;
    int rc;
  } rows[] = {
      {"good", "V", "u_good", 1203, 0},
      {"good, 1204", "V", "u_good", 1204, 0},
      {"revoked", "R", "u_good", 1203, 6115},
      {"forged user with the good serial", "V", "forged", 1203, 3063},
  };
  // A self-signed certificate with the user's subject and serial; it must give 3063 although the
  // index marks that serial good.
  qlttest::run("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + data.path() + "/f.key' -out '" + data.path() +
               "/forged.pem' -subj '/C=KR/O=Quellon Verify/CN=good' -set_serial 0x" + serial +
               " -days 30 2>/dev/null");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    qltest::TempDir work;
    qlttest::writeFile(work.path() + "/index.txt", bytesOf(index(row.state)));
    // Each row starts its own peer, whose port is read from the first line of the port file it
    // writes in work.
    qltest::ChildProcess child({QUELLON_PYTHON, ocsptest::dataPath("ocsp_peer.py"), "openssl:root", work.path(),
                                data.path() + "/"});
    std::string line = qltest::FirstLine(work.path() + "/port");
    ASSERT_FALSE(line.empty());
    qlttest::Ctx ctx;
    Bytes ca = qlttest::readFile(d + "/ca.der"), root = qlttest::readFile(d + "/root.der");
    ASSERT_EQ(0, QLT_CERT_SetCACert(ctx, ca.data(), int(ca.size())));
    ASSERT_EQ(0, QLT_CERT_SetTrustRootCACert(ctx, root.data(), int(root.size())));
    Bytes req = pem("requestor.pem"), key = requesterKey();
    // The password length is sizeof kPassword - 1 = 12, leaving out the terminator; these OCSP
    // settings stay in the context for VerifyCertificate of kind 1203 or 1204.
    ASSERT_EQ(0, QLT_CERT_SetCertVerifyEnvOCSP(ctx, 1, reinterpret_cast<const unsigned char*>(kPassword),
                                               int(sizeof kPassword - 1), req.data(), int(req.size()), key.data(),
                                               int(key.size()), "127.0.0.1", std::stoi(line)));
    Bytes user = std::string(row.user) == "forged"
                     ? bytesOf(qlttest::run("openssl x509 -in '" + data.path() + "/forged.pem' -outform DER"))
                     : qlttest::readFile(d + "/" + row.user + ".der");
    EXPECT_EQ(row.rc, QLT_CERT_VerifyCertificate(ctx, row.kind, user.data(), int(user.size())))
        << qlttest::lastError(ctx).trace;
  }
}

}  // namespace
