// The valid-policy tree's deep copy: a verifier takes ownership of the
// tree it is given, so callers hand it copies and keep their own.
#include <gtest/gtest.h>

#include <string>

#include "rfc3280/CtCertificate.h"

namespace {

std::string texts(const _VX_POLICY_SET* set) {
  std::string out;
  for (const _VX_OID_LIST* n = set ? set->list : nullptr; n != nullptr; n = n->next)
    out += std::string(n->entry && n->entry->text ? n->entry->text : "-") + ";";
  return out;
}

TEST(PolicyTreeCopy, SiblingsAndChildrenCopiedApart) {
  _VX_ValidPolicyTree* tree = CtCertificate::newPolicyTree();
  ASSERT_NE(nullptr, tree);
  tree->next = CtCertificate::newPolicyTree();
  tree->child = CtCertificate::newPolicyTree();
  ASSERT_EQ(0, CtCertificate::addPolicy(tree->child->validPolicySet, "1.2.410.200004.5.1.1.5"));
  _VX_ValidPolicyTree* copy = CtCertificate::copyPolicyTree(tree);
  ASSERT_NE(nullptr, copy);
  ASSERT_NE(nullptr, copy->next);
  ASSERT_NE(nullptr, copy->child);
  EXPECT_EQ(nullptr, copy->next->next);
  EXPECT_NE(tree->child->validPolicySet, copy->child->validPolicySet);
  std::string want = texts(tree->child->validPolicySet);
  EXPECT_EQ("2.5.29.32.0;1.2.410.200004.5.1.1.5;", want);
  EXPECT_EQ(2, copy->child->validPolicySet->count);
  EXPECT_EQ(1, copy->validPolicySet->anyPolicy);
  // Each goes its own way: the verifier frees its copy, the caller its tree.
  CtCertificate engine;
  engine.setCertVaildTree(copy);
  CtCertificate::freePolicyTree(tree);
  EXPECT_EQ(want, texts(engine.GetCertVaildTree()->child->validPolicySet));
  EXPECT_EQ(nullptr, CtCertificate::copyPolicyTree(nullptr));
}

}  // namespace
