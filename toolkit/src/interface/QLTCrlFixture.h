// The PKI of testdata/crl_fixture.py for the list, CRL and directory tests
// (header only): made once in a temporary folder, optionally with Debian's
// slapd over its entries and our HTTP responder over its files/ folder,
// both on 127.0.0.1 and stopped by their pids.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "interface/QLTTestSupport.h"
#include "util/NetTestPeer.h"

namespace crltest {

using Bytes = std::vector<unsigned char>;

class Pki {
 public:
  // With servers: the HTTP responder first (the certificates name its
  // port), then the fixture, then slapd at the port the fixture named.
  explicit Pki(bool servers) {
    if (servers) http_.reset(new qltest::PythonPeer("toolkit/src/util/testdata/http_responder.py",
                                                    {dir_.path() + "/files"}));
    ldapPort_ = servers ? qltest::FreePort() : 1;
    int httpPort = http_ ? http_->port() : 1;
    std::string cmd = std::string(QUELLON_PYTHON) + " '" +
                      qltest::SourcePath("toolkit/src/interface/testdata/crl_fixture.py") + "' '" + dir_.path() +
                      "' " + std::to_string(ldapPort_) + " " + std::to_string(httpPort) + " > '" + dir_.path() +
                      "/fixture.json' 2>&1";
    made_ = system(cmd.c_str()) == 0;
    if (made_ && servers) StartSlapd();
  }
  bool ok() const { return made_ && (http_ == nullptr || (http_->port() > 0 && slapd_ != nullptr)); }
  Bytes File(const std::string& name) const { return qlttest::readFile(dir_.path() + "/" + name + ".der"); }
  const std::string& dir() const { return dir_.path(); }
  int ldapPort() const { return ldapPort_; }
  // Everything the HTTP responder read so far.
  std::string HttpLog() const { return http_ ? http_->Log() : ""; }
  void StopSlapd() { slapd_.reset(); }
  void StartSlapd() {
    slapd_.reset(new qltest::ChildProcess({"/usr/sbin/slapd", "-d", "0", "-f", dir_.path() + "/slapd.conf", "-h",
                                           "ldap://127.0.0.1:" + std::to_string(ldapPort_) + "/"}));
    if (slapd_->pid() <= 0 || !qltest::WaitForListener(ldapPort_)) slapd_.reset();
  }
  void StopHttp() {
    if (http_) http_->Stop();
  }

 private:
  qltest::TempDir dir_;
  std::unique_ptr<qltest::PythonPeer> http_;
  std::unique_ptr<qltest::ChildProcess> slapd_;
  int ldapPort_ = -1;
  bool made_ = false;
};

// The certificates alone, made once for the tests that need no server.
inline const Pki& Certificates() {
  static Pki pki(false);
  return pki;
}

// The subject key identifier as openssl prints it, upper-case hex.
inline std::string OpensslSki(const std::string& pem) {
  std::string out = qlttest::run("openssl x509 -in '" + pem + "' -noout -ext subjectKeyIdentifier");
  std::string hex;
  size_t nl = out.find('\n');
  for (size_t i = nl == std::string::npos ? 0 : nl; i < out.size(); ++i)
    if (isxdigit(static_cast<unsigned char>(out[i]))) hex += static_cast<char>(toupper(out[i]));
  return hex;
}

}  // namespace crltest
