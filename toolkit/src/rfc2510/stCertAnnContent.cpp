/*
 * Gives the certificate announcement alternative a type with nothing to build or release.
 */
#include "rfc2510/stCertAnnContent.h"

stCertAnnContent::stCertAnnContent() = default;

stCertAnnContent::~stCertAnnContent() = default;
