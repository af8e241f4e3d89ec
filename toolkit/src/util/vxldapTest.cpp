#include "util/vxldap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/NetTestPeer.h"

using Bytes = std::vector<unsigned char>;

namespace {

const char kResponder[] = "toolkit/src/util/testdata/ldap_responder.py";

Bytes Take(unsigned char* p, unsigned n) {
  Bytes b(p, p + n);
  free(p);
  return b;
}

TEST(VxLdapEncodingTest, AnonymousBindRequestBytes) {
  unsigned char* out = nullptr;
  unsigned n = 0;
  ASSERT_EQ(0, VX_MakeBindRequest(&out, &n, nullptr, nullptr));
  EXPECT_EQ(Bytes({0x30, 0x0C, 0x02, 0x01, 0x01, 0x60, 0x07, 0x02, 0x01, 0x02, 0x04, 0x00, 0x80, 0x00}), Take(out, n));
}

TEST(VxLdapEncodingTest, LongBindIsSizedAndAnOverLongOneRefused) {
  std::string dn(300, 'd'), pw(300, 'p');
  unsigned char* out = nullptr;
  unsigned n = 0;
  ASSERT_EQ(0, VX_MakeBindRequest(&out, &n, &dn[0], &pw[0]));
  Bytes b = Take(out, n);
  // 30 82 len 02 01 01 60 82 len 02 01 02 04 82 01 2C <dn> 80 82 01 2C <pw>
  ASSERT_EQ(size_t(4 + 3 + 4 + 3 + 4 + 300 + 4 + 300), b.size());
  EXPECT_EQ(Bytes({0x04, 0x82, 0x01, 0x2C}), Bytes(b.begin() + 14, b.begin() + 18));
  EXPECT_EQ(Bytes({0x80, 0x82, 0x01, 0x2C}), Bytes(b.begin() + 318, b.begin() + 322));
  std::string huge(70000, 'd');
  out = nullptr;
  EXPECT_EQ(83, VX_MakeBindRequest(&out, &n, &huge[0], nullptr));
  EXPECT_EQ(nullptr, out);
  ldap* ld = VX_ldap_init(const_cast<char*>("127.0.0.1"), qltest::FreePort());
  ASSERT_NE(nullptr, ld);
  ld->sock = -2;  // no connection attempt: the encoding fails first
  EXPECT_EQ(83, VX_ldap_simple_bind_s(ld, &huge[0], nullptr));
  ld->sock = -1;
  VX_ldap_unbind(ld);
}

TEST(VxLdapEncodingTest, SetAsnAndGetAsnRows) {
  struct Row {
    Bytes content;
    unsigned char tag;
    Bytes want;
  } rows[] = {
      {{0x00, 0x00, 0x05}, 0x02, {0x02, 0x01, 0x05}},
      {{0x80}, 0x02, {0x02, 0x02, 0x00, 0x80}},
      {{0x00, 0x80}, 0x02, {0x02, 0x02, 0x00, 0x80}},
      {{0xFF}, 0x03, {0x03, 0x02, 0x00, 0xFF}},
      {{}, 0x04, {0x04, 0x00}},
  };
  for (Row& r : rows) {
    unsigned char out[16] = {};
    unsigned n = VX_SetAsn(out, r.content.data(), unsigned(r.content.size()), r.tag);
    EXPECT_EQ(r.want, Bytes(out, out + n));
  }
  Bytes v200(200, 0x41);
  Bytes out(210);
  ASSERT_EQ(203u, VX_SetAsn(out.data(), v200.data(), 200, 0x04));
  EXPECT_EQ(Bytes({0x04, 0x81, 0xC8, 0x41}), Bytes(out.begin(), out.begin() + 4));
  Bytes big(65536);
  EXPECT_EQ(0u, VX_SetAsn(out.data(), big.data(), 65536, 0x04));

  unsigned char h[] = {0x30, 0x83, 0x01, 0x00, 0x00};
  unsigned len = 0;
  EXPECT_EQ(5u, VX_GetAsn(h, &len, 0x30));
  EXPECT_EQ(65536u, len);
  EXPECT_EQ(0u, VX_GetAsn(h, &len, 0x31));
  unsigned char indefinite[] = {0x30, 0x80, 0, 0, 0};
  EXPECT_EQ(0u, VX_GetAsn(indefinite, &len, 0));
  size_t l = 0;
  EXPECT_EQ(0u, VX_GetAsnIn(h, sizeof h, &l, 0x30));  // content past the bytes given
}

TEST(VxLdapEncodingTest, SearchRequestFiltersAndAttributes) {
  unsigned char* out = nullptr;
  unsigned n = 0;
  char filter[] = "(objectclass=*)";
  ASSERT_EQ(0, VX_MakeSearchRequestMsg(nullptr, 0, 3, 0, 0, 0, filter, nullptr, &out, &n));
  Bytes b = Take(out, n);
  Bytes tail = {0x87, 0x0B, 'o', 'b', 'j', 'e', 'c', 't', 'c', 'l', 'a', 's', 's', 0x30, 0x00};
  ASSERT_GE(b.size(), tail.size());
  EXPECT_EQ(tail, Bytes(b.end() - long(tail.size()), b.end()));
  // messageID 2, then baseObject, scope, deref 3, limits, typesOnly.
  EXPECT_EQ(Bytes({0x02, 0x01, 0x02, 0x63}), Bytes(b.begin() + 2, b.begin() + 6));
  EXPECT_EQ(Bytes({0x04, 0x00, 0x0A, 0x01, 0x00, 0x0A, 0x01, 0x03, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x01, 0x01,
                   0x00}),
            Bytes(b.begin() + 7, b.begin() + 24));

  char* attrs[] = {const_cast<char*>("userCertificate"), nullptr};
  char plain[] = "cn=*";
  ASSERT_EQ(0, VX_MakeSearchRequestMsg(const_cast<char*>("c=KR"), 7, 3, 0, 0, 1, plain, attrs, &out, &n));
  b = Take(out, n);
  std::string s(b.begin(), b.end());
  EXPECT_NE(std::string::npos, s.find(std::string("\x87\x02" "cn", 4)));
  EXPECT_NE(std::string::npos, s.find(std::string("\x30\x11\x04\x0FuserCertificate", 19)));
  EXPECT_NE(std::string::npos, s.find(std::string("\x0A\x01\x00", 3)));  // scope 7 sent as 0

  // Filters that are not a presence filter on a plain name are refused,
  // and the search gives 83 before anything is sent.
  ldap* ld = VX_ldap_init(const_cast<char*>("127.0.0.1"), 1);
  for (const char* f : {"ab", "(cn=x)", "cn=x*", "(=*)", "(a b=*)", "(cn=*)(sn=*)", "cn\r\n=*"}) {
    SCOPED_TRACE(f);
    out = nullptr;
    EXPECT_EQ(-1, VX_MakeSearchRequestMsg(nullptr, 0, 3, 0, 0, 0, const_cast<char*>(f), nullptr, &out, &n));
    EXPECT_EQ(nullptr, out);
    ldapmsg* res = nullptr;
    EXPECT_EQ(83, VX_ldap_search_s(ld, nullptr, 0, const_cast<char*>(f), nullptr, 0, &res));
    VX_ldap_msgfree(res);
  }
  VX_ldap_unbind(ld);
}

TEST(VxLdapEncodingTest, ErrorTexts) {
  EXPECT_STREQ("Success", VX_ldap_err2string(0));
  EXPECT_STREQ("Unknown error", VX_ldap_err2string(15));
  EXPECT_STREQ("Referral hop limit exceeded", VX_ldap_err2string(97));
  EXPECT_STREQ("No results returned", VX_ldap_err2string(94));
  EXPECT_EQ(nullptr, VX_ldap_init(const_cast<char*>(std::string(64, 'h').c_str()), 389));
}

// One bind and search against the responder in the given mode; the walk
// collects "type=value,value;" for every attribute of the first entry.
struct Outcome {
  int bind = -1;
  int search = -1;
  std::string walk;
};

Outcome Exchange(int port) {
  Outcome o;
  ldap* ld = VX_ldap_init(const_cast<char*>("127.0.0.1"), port);
  o.bind = VX_ldap_simple_bind_s(ld, nullptr, nullptr);
  if (o.bind == 0) {
    ldapmsg* res = nullptr;
    char filter[] = "(objectclass=*)";
    o.search = VX_ldap_search_s(ld, const_cast<char*>("cn=test"), 0, filter, nullptr, 0, &res);
    for (ldapmsg* e = VX_ldap_first_entry(ld, res); e != nullptr; e = VX_ldap_next_entry(ld, e)) {
      berelement* ber = nullptr;
      for (char* a = VX_ldap_first_attribute(ld, e, &ber); a != nullptr; a = VX_ldap_next_attribute(ld, e, ber)) {
        o.walk += std::string(a) + "=";
        // The type as asked in other letters still finds the attribute.
        std::string upper(a);
        for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
        berval** v = VX_ldap_get_values_len(ld, e, &upper[0]);
        for (int i = 0; v != nullptr && v[i] != nullptr; ++i) {
          EXPECT_EQ(0, v[i]->bv_val[v[i]->bv_len]);
          o.walk += std::string(v[i]->bv_val, v[i]->bv_len) + ",";
        }
        o.walk += ";";
        VX_ldap_value_free_len(v);
        VX_ldap_memfree(a);
      }
      VX_ber_free(ber, 0);
    }
    VX_ldap_msgfree(res);
  }
  VX_ldap_unbind(ld);
  return o;
}

TEST(VxLdapResponderTest, RepliesWellFormedSplitAndOdd) {
  std::string der("\x30\x03\x02\x01\x05", 5);
  std::string twenty;
  for (int i = 0; i < 15; ++i) twenty += (i < 10 ? "v0" : "v1") + std::to_string(i % 10) + ",";
  struct Row {
    const char* mode;
    int bind, search;
    std::string walk;
  } rows[] = {
      {"ok", 0, 0, "cACertificate;binary=" + der + ",;"},
      {"bytewise", 0, 0, "cACertificate;binary=" + der + ",;"},
      {"long_done", 0, 0, "cACertificate;binary=" + der + ",;"},
      {"twenty", 0, 0, "certificateRevocationList=" + twenty + ";"},
      {"null_value", 0, 0, "caCertificate=NULL," + der + ",;"},
      {"refuse", 84, -1, ""},
      {"no_entry", 0, 0, ""},
      // An attribute list that claims more than the message holds ends the
      // walk; nothing is read past the message.
      {"past", 0, 0, ""},
  };
  std::string modes;
  for (const Row& r : rows) modes += std::string(modes.empty() ? "" : ",") + r.mode;
  // One responder serves the rows' connections in turn.
  qltest::PythonPeer peer(kResponder, {modes});
  ASSERT_GT(peer.port(), 0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode);
    Outcome o = Exchange(peer.port());
    EXPECT_EQ(r.bind, o.bind);
    EXPECT_EQ(r.search, o.search);
    EXPECT_EQ(r.walk, o.walk);
  }
}

#ifdef QUELLON_TEST_HOOKS
TEST(VxLdapResponderTest, SilentOrTricklingServerEndsTheBindWith94) {
  // A trickle of a byte every 50 ms keeps each wait short; the exchange as
  // a whole still ends at its one deadline.
  for (const char* mode : {"silent", "trickle"}) {
    SCOPED_TRACE(mode);
    qltest::PythonPeer peer(kResponder, {mode});
    qltoolkit::netutiltest::SetTimeoutMs(300);
    Outcome o = Exchange(peer.port());
    qltoolkit::netutiltest::SetTimeoutMs(0);
    EXPECT_EQ(94, o.bind);
  }
}
#endif

TEST(VxLdapResponderTest, NoServerGives91) {
  ldap* ld = VX_ldap_init(const_cast<char*>("127.0.0.1"), qltest::FreePort());
  EXPECT_EQ(91, VX_ldap_simple_bind_s(ld, nullptr, nullptr));
  // A search without a connection fails at once rather than waiting.
  ldapmsg* res = nullptr;
  char filter[] = "(objectclass=*)";
  EXPECT_EQ(93, VX_ldap_search_s(ld, nullptr, 0, filter, nullptr, 0, &res));
  EXPECT_EQ(0, VX_ldap_msgfree(res));
  EXPECT_EQ(0, VX_ldap_unbind(ld));
  EXPECT_EQ(0, VX_ldap_unbind(nullptr));
  EXPECT_EQ(nullptr, VX_ldap_open(const_cast<char*>("127.0.0.1"), qltest::FreePort()));
}

}  // namespace
