#pragma once
// HashAlgorithm: the AlgorithmIdentifier of the hash of a virtual ID.

#include "commonasn/AlgorithmIdentifier.h"

class HashAlgorithm : public AlgorithmIdentifier {
public:
    HashAlgorithm() = default;
    ~HashAlgorithm() override = default;
};
