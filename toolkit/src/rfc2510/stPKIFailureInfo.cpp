/*
 * Writes one named failure bit and reads back a decoded one. setFailureInfo builds bits_ for
 * encoding, while doASNDecoding fills the separate decoded_ copy that getFailureInfo reads. A set
 * bit is therefore not seen by the getter until its encoding has been decoded again.
 */
#include "rfc2510/stPKIFailureInfo.h"

#include "commonasn/StructureSupport.h"

using qltoolkit::OctetArray;

stPKIFailureInfo::stPKIFailureInfo() = default;

stPKIFailureInfo::stPKIFailureInfo(OctetArray& der)
{
    doASNDecoding(der);
}

stPKIFailureInfo::~stPKIFailureInfo() = default;

int stPKIFailureInfo::setFailureInfo(int bit)
{
    if (bit < 0 || bit > 9)
        return 0;
    // Named bits are numbered from the most significant bit of the first
    // byte; the trailing zero bits of the last byte are unused.
    unsigned char bytes[2] = {0, 0};
    // For example, bit 9 gives length 2, byte 1 = 0x80 >> 1 = 0x40 and 7 - 1 = 6 unused bits; bit
    // 3 gives one byte 0x10 with 4 unused bits.
    int length = bit / 8 + 1;
    bytes[bit / 8] = static_cast<unsigned char>(0x80 >> (bit % 8));
    return bits_.setValue(bytes, length, 7 - bit % 8);
}

int stPKIFailureInfo::getFailureInfo() const
{
    const unsigned char* p = decoded_.getOctetValue();
    // Only a byte equal to one shifted bit matches: 0x10 returns 3, and 0x18 returns 0.
    if (decodedLength_ == 1) {
        for (int bit = 1; bit <= 7; ++bit)
            if (p[0] == (0x80 >> bit))
                return bit;
        return 0;
    }
    if (decodedLength_ == 2) {
        // In two bytes only the second byte is checked, so a first byte with bits set is ignored
        // here.
        if (p[1] == 0x80)
            return 8;
        if (p[1] == 0x40)
            return 9;
        return 0;
    }
    return -1;
}

int stPKIFailureInfo::doASNDecoding(OctetArray& der)
{
    qltoolkit::asnBitString bits;
    // On failure, decoded_ and the stored lengths keep their earlier values.
    if (qlstruct::decodeUntagged(bits, der) != 0)
        return -1;
    qlstruct::assignRaw(decoded_, bits.getValue());
    decodedLength_ = decoded_.getOctetLength();
    decodedUnusedBits_ = bits.getUnUsedBit();
    return 0;
}
