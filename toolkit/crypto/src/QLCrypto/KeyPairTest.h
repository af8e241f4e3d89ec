// Test hook of key-pair generation: the next n pairwise tests of the
// calling thread fail after they ran, so the failure path can be checked.
#pragma once

#ifdef QUELLON_TEST_HOOKS
void QLCI_KeyPairTest_FailNext(int n);
#endif
