#!/usr/bin/env python3
"""The digest input of a tax-invoice signature, written independently of the
web toolkit: libxml2's Canonical XML 1.0 (through ctypes) of FILE, entities
expanded and DTD default attributes added as canonical XML asks, then the
text procedure the signature's XPath transform stands for, step by step:

  terms of not(self:::TaxInvoice | ancestor-or-self:::ExchangedDocument
  |ancestor-or-self::ds:Signature); TaxInvoice covers the first
  "<TaxInvoice" up to the first ">", the others their first element; the
  first piece becomes a marker, the others nothing; the text is cut at the
  first "</TaxInvoice>" and the marker becomes the tax invoice's two
  namespace declarations.

Writes the bytes to stdout."""
import ctypes
import ctypes.util
import sys

XML_PARSE_NOENT = 1 << 1
XML_PARSE_DTDATTR = 1 << 3
XML_PARSE_NONET = 1 << 11
NS_TEXT = (' xmlns="urn:kr:or:kec:standard:Tax:ReusableAggregateBusinessInformationEntitySchemaModule:1:0"'
           ' xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"')
EXPRESSION = "not(self:::TaxInvoice | ancestor-or-self:::ExchangedDocument |ancestor-or-self::ds:Signature)"
MARKER = "@@KEC@@"


def canonical(data):
    lib = ctypes.CDLL(ctypes.util.find_library("xml2") or "libxml2.so.2")
    lib.xmlReadMemory.restype = ctypes.c_void_p
    lib.xmlReadMemory.argtypes = [ctypes.c_char_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int]
    lib.xmlC14NDocDumpMemory.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int, ctypes.c_void_p,
                                         ctypes.c_int, ctypes.POINTER(ctypes.c_char_p)]
    lib.xmlFreeDoc.argtypes = [ctypes.c_void_p]
    doc = lib.xmlReadMemory(data, len(data), None, None, XML_PARSE_NOENT | XML_PARSE_DTDATTR | XML_PARSE_NONET)
    if not doc:
        sys.exit("not a document")
    out = ctypes.c_char_p()
    n = lib.xmlC14NDocDumpMemory(doc, None, 0, None, 0, ctypes.byref(out))
    lib.xmlFreeDoc(doc)
    if n < 0:
        sys.exit("no canonical form")
    return ctypes.string_at(out, n).decode("utf-8")


def name_of(term):
    at = term.index("::")
    return term[at + 3:] if term[at + 2:at + 3] == ":" else term[at + 2:]


def piece_of(doc, name):
    start = doc.find("<" + name)
    if start < 0:
        return None
    if name == "TaxInvoice":
        return doc[start:doc.index(">") + 1]
    close = "</" + name + ">"
    end = doc.find(close)
    return doc[start:end + len(close)] if end >= 0 else None


def digest_input(doc):
    compact = EXPRESSION.replace(" ", "")
    terms = compact[compact.index("not(") + 4:-1].split("|")
    names = [name_of(t) for t in terms]
    pieces = [piece_of(doc, n) for n in names]
    text = doc
    for k, piece in enumerate(pieces):
        if piece:
            text = text.replace(piece, MARKER if k == 0 else "")
    cut = text.find("</" + names[0] + ">")
    if cut >= 0:
        text = text[:cut]
    return text.replace(MARKER, NS_TEXT)


if __name__ == "__main__":
    sys.stdout.buffer.write(digest_input(canonical(open(sys.argv[1], "rb").read())).encode("utf-8"))
