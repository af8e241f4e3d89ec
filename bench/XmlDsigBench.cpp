// The XML work of a tax-invoice signature (MakeXMLDSIG: parse, canonical
// form, digest input, templates, insertion and the check of the result;
// the RSA signature itself left out of the time) on a 1 MB invoice of 2,000
// line items, next to its reference in the same run: two rounds of
// xmlReadMemory, xmlC14NDocDumpMemory and OpenSSL's SHA-256 of the canonical
// text. x_ref = our time / reference time, target at most 1.0: the text
// procedure's searches and replacements must stay linear.
// Times are thread CPU time; nothing here asserts speed.
#include <benchmark/benchmark.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "QLToolkit.h"
#include "QLWTXmlDsig.h"
#include "SigningBenchFixture.h"

namespace {

using benchfx::CpuNanos;
using benchfx::PerIteration;
using qlwtoolkitV2::QLWTXmlDsig;

// Encrypts the key file and unlocks it for the signature-value call; sizeof minus 1 leaves out the
// null.
const char kPassword[] = "bench-password";

// Set by the reference benchmark, which is registered first; while it is 0, no x_ref is reported.
double& reference() {
  static double t = 0;
  return t;
}

// Built once. The header and 2,000 line items, each with a 330-character description and an
// escaped ampersand, make about 1 MB.
const std::string& invoice() {
  static const std::string xml = [] {
    std::string x =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TaxInvoice "
        "xmlns=\"urn:kr:or:kec:standard:Tax:ReusableAggregateBusinessInformationEntitySchemaModule:1:0\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n\t<ExchangedDocument>\n\t\t<ID>KEC-1</ID>\n"
        "\t</ExchangedDocument>\n\t<TaxInvoiceDocument>\n\t\t<IssueID>2026121410000001</IssueID>\n"
        "\t</TaxInvoiceDocument>\n\t<TaxInvoiceTradeSettlement>\n\t\t<Name>(주)퀄론</Name>\n"
        "\t</TaxInvoiceTradeSettlement>\n";
    for (int i = 1; i <= 2000; ++i) {
      x += "\t<TaxInvoiceTradeLineItem>\n\t\t<SequenceNumeric>" + std::to_string(i) +
           "</SequenceNumeric>\n\t\t<NameText>품목 " + std::to_string(i) + " &amp; 부속</NameText>\n" +
           "\t\t<DescriptionText>" + std::string(330, 'd') + "</DescriptionText>\n" +
           "\t\t<InvoiceAmount currency=\"KRW\">" + std::to_string(i * 1000) + "</InvoiceAmount>\n" +
           "\t</TaxInvoiceTradeLineItem>\n";
    }
    return x + "</TaxInvoice>";
  }();
  return xml;
}

// Each iteration parses, canonicalises and hashes the whole invoice twice; a failed dump with n ≤
// 0 hashes zero bytes.
void BM_XmlDsig_1MB_Reference_TwoReadsC14NAndSHA256(benchmark::State& state) {
  const std::string& xml = invoice();
  double start = CpuNanos();
  for (auto _ : state) {
    for (int round = 0; round < 2; ++round) {
      xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), nullptr, nullptr, XML_PARSE_NOENT | XML_PARSE_NONET);
      xmlChar* text = nullptr;
      const int n = xmlC14NDocDumpMemory(doc, nullptr, XML_C14N_1_0, nullptr, 0, &text);
      unsigned char md[32];
      unsigned int len = 0;
      EVP_Digest(text, size_t(n > 0 ? n : 0), md, &len, EVP_sha256(), nullptr);
      benchmark::DoNotOptimize(md);
      xmlFree(text);
      xmlFreeDoc(doc);
    }
  }
  reference() = PerIteration(start, state);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}

void BM_XmlDsig_1MB_MakeXMLDSIG_XmlWork(benchmark::State& state) {
  const std::string& xml = invoice();
  // Made once, before the timed loop, because it runs openssl commands.
  benchfx::SigningIdentity id = benchfx::MakeSigningIdentity("xmldsig", kPassword);
  _QLT_API_CTX* ctx = nullptr;
  QLT_API_InitAPI(&ctx, nullptr);
  // Accumulates thread CPU time of the two XML calls only, so the signature value computed between
  // them is excluded.
  double spent = 0;
  for (auto _ : state) {
    QLWTXmlDsig x;
    char* signature = nullptr;
    char* signedInfo = nullptr;
    double t = CpuNanos();
    // signedInfo is the text that gets signed; signature is passed on to makeXMLSignature.
    int rc = x.makeXMLSignedInfo(xml.c_str(), QLWTXmlDsig::kInvoiceExpression, 1113, &signature, &signedInfo);
    spent += CpuNanos() - t;
    unsigned char* value = nullptr;
    int valueLength = 0;
    // Each step runs only if the one before returned 0, so a failure anywhere reaches the single
    // check below.
    if (rc == 0)
      rc = QLT_CRYPT_GenSignatureValue(ctx, 1100, (const unsigned char*)kPassword, int(sizeof kPassword - 1),
                                       id.cert.data(), int(id.cert.size()), id.keyFile.data(), int(id.keyFile.size()),
                                       (const unsigned char*)signedInfo, int(strlen(signedInfo)), &value, &valueLength);
    char* out = nullptr;
    t = CpuNanos();
    if (rc == 0)
      rc = x.makeXMLSignature(0, xml.c_str(), signature, value, valueLength, id.cert.data(), int(id.cert.size()), &out);
    spent += CpuNanos() - t;
    if (rc != 0) state.SkipWithError("the XML signature failed");
    void* v = value;
    QLT_API_Free(&v);
    free(out);
    free(signature);
    free(signedInfo);
  }
  QLT_API_FinishAPI(&ctx);
  // Averages spent itself instead of calling PerIteration, because the signing time must stay out
  // of the figure.
  const double ours = spent / double(state.iterations() ? state.iterations() : 1);
  if (reference() > 0) {
    // For example, 40 ms against 50 ms gives 0.8, which meets the 1.0 limit.
    state.counters["x_ref"] = ours / reference();
    state.counters["target_max"] = 1.0;
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(xml.size()));
}

// Registered first so that reference() is set before the MakeXMLDSIG benchmark reads it.
BENCHMARK(BM_XmlDsig_1MB_Reference_TwoReadsC14NAndSHA256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlDsig_1MB_MakeXMLDSIG_XmlWork)->Unit(benchmark::kMillisecond);

}  // namespace
