#include "QLWPCertInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace qlwtoolkitV2 {
namespace {

void Fill(QLWP_CertList_tag& e, bool withKm) {
  e.caCode = 1;
  e.reserved = "not copied";
  e.npkiPath = "/h/NPKI/Korvel/USER";
  e.sdnFolderName = "cn=Hong";
  e.fileNames[0] = "signCert.der";
  e.signCert.assign(5000, 0x30);  // larger than any fixed slot of old
  e.signKey.Assign(std::string(3000, 'k'));
  if (withKm) {
    e.kmCert.assign(10, 0x31);
    e.kmKey.Assign("km");
  }
}

TEST(CertInfo, SelectionCopiesTheWholeEntryButItsReservedField) {
  QLWP_CertList_tag e;
  Fill(e, true);
  QLWPCertInfo info;
  EXPECT_FALSE(info.loaded());
  info.setCurrentUserCert(&e);
  EXPECT_TRUE(info.loaded());
  EXPECT_EQ(5000u, info.getSignCert().length);
  EXPECT_EQ(3000u, info.getSignPrikey().length);
  EXPECT_EQ(10u, info.getKmCert().length);
  EXPECT_EQ("cn=Hong", info.getSdnFolderName());
  EXPECT_TRUE(info.set().reserved.empty());
  info.setCurrentUserCert(nullptr);
  EXPECT_TRUE(info.loaded());
  // A set without a key-management pair after one with it.
  QLWP_CertList_tag plain;
  Fill(plain, false);
  info.setCurrentUserCert(&plain);
  EXPECT_EQ(0u, info.getKmCert().length);
  EXPECT_EQ(0u, info.getKmPrikey().length);
}

TEST(CertInfo, PasswordIsKeptAsGivenAndGoesWithTheSelection) {
  QLWP_CertList_tag e;
  Fill(e, true);
  QLWPCertInfo info;
  info.setCurrentUserCert(&e);
  const std::string password(64, 'p');
  ASSERT_TRUE(info.setPasswd(password));
  EXPECT_EQ(password, info.getPasswd().str());
  EXPECT_TRUE(info.setPasswd(std::string(511, 'x')));
  EXPECT_FALSE(info.setPasswd(std::string(512, 'x')));
  EXPECT_TRUE(info.getPasswd().empty());
  ASSERT_TRUE(info.setPasswd("secret"));
  // Reselection wipes the password of the previous set.
  info.setCurrentUserCert(&e);
  EXPECT_TRUE(info.getPasswd().empty());
  ASSERT_TRUE(info.setPasswd("secret"));
  info.ClearUserCertInfo();
  EXPECT_FALSE(info.loaded());
  EXPECT_TRUE(info.getPasswd().empty());
  EXPECT_EQ(0u, info.getSignPrikey().length);
  EXPECT_EQ(0, info.medium());
}

TEST(CertInfo, CertificateReplacementRules) {
  QLWP_CertList_tag e;
  Fill(e, true);
  QLWPCertInfo info;
  info.setCurrentUserCert(&e);
  const unsigned char cert[3] = {1, 2, 3};
  info.setSignCert(cert, 0);
  EXPECT_EQ(5000u, info.getSignCert().length);
  info.setSignCert(cert, 3);
  EXPECT_EQ(3u, info.getSignCert().length);
  info.setKmCert(cert, 0);
  EXPECT_EQ(0u, info.getKmCert().length);
}

}  // namespace
}  // namespace qlwtoolkitV2
