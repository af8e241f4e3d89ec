#pragma once
// CertAnnContent: a certificate announcement's content is a plain
// Certificate, which callers handle as DER directly; the class only names
// the body alternative.

class stCertAnnContent {
public:
    stCertAnnContent();
    virtual ~stCertAnnContent();
};
