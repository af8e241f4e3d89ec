// Validates the XML signatures of a file with the JDK's XML signature API
// (javax.xml.crypto.dsig), the check the web toolkit's signatures are held
// to.
//
//   java -cp xmldsig_oracle.jar XmlDsigOracle [--sha1] FILE [OUT]
//
// Prints one line per ds:Signature element ("valid" or "invalid"); the key
// is the one of the certificate the signature carries. With OUT, writes
// the first signature's canonical SignedInfo to OUT.signedinfo and its
// reference's digest input to OUT.digest. --sha1 turns the secure
// validation off, which refuses rsa-sha1. Exit 0 when there is at least
// one signature and every one is valid.
import java.io.File;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.OutputStream;
import java.security.Key;
import java.security.cert.X509Certificate;
import java.util.List;
import javax.xml.crypto.AlgorithmMethod;
import javax.xml.crypto.KeySelector;
import javax.xml.crypto.KeySelectorException;
import javax.xml.crypto.KeySelectorResult;
import javax.xml.crypto.XMLCryptoContext;
import javax.xml.crypto.dsig.Reference;
import javax.xml.crypto.dsig.XMLSignature;
import javax.xml.crypto.dsig.XMLSignatureFactory;
import javax.xml.crypto.dsig.dom.DOMValidateContext;
import javax.xml.crypto.dsig.keyinfo.KeyInfo;
import javax.xml.crypto.dsig.keyinfo.X509Data;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Document;
import org.w3c.dom.NodeList;

public final class XmlDsigOracle {
  private static final class CarriedCertificate extends KeySelector {
    @Override
    public KeySelectorResult select(KeyInfo info, KeySelector.Purpose purpose, AlgorithmMethod method,
                                    XMLCryptoContext context) throws KeySelectorException {
      if (info != null) {
        for (Object item : info.getContent()) {
          if (!(item instanceof X509Data)) continue;
          for (Object entry : ((X509Data) item).getContent()) {
            if (entry instanceof X509Certificate) {
              final Key key = ((X509Certificate) entry).getPublicKey();
              return () -> key;
            }
          }
        }
      }
      throw new KeySelectorException("no certificate in KeyInfo");
    }
  }

  private static void copy(InputStream in, String path) throws Exception {
    if (in == null) throw new IllegalStateException("nothing cached for " + path);
    try (OutputStream out = new FileOutputStream(path)) {
      in.transferTo(out);
    }
  }

  public static void main(String[] args) throws Exception {
    boolean sha1 = false;
    String file = null;
    String out = null;
    for (String a : args) {
      if (a.equals("--sha1")) sha1 = true;
      else if (file == null) file = a;
      else out = a;
    }
    DocumentBuilderFactory builders = DocumentBuilderFactory.newInstance();
    builders.setNamespaceAware(true);
    Document doc = builders.newDocumentBuilder().parse(new File(file));
    NodeList signatures = doc.getElementsByTagNameNS(XMLSignature.XMLNS, "Signature");
    XMLSignatureFactory factory = XMLSignatureFactory.getInstance("DOM");
    boolean all = signatures.getLength() > 0;
    for (int i = 0; i < signatures.getLength(); ++i) {
      DOMValidateContext context = new DOMValidateContext(new CarriedCertificate(), signatures.item(i));
      context.setProperty("javax.xml.crypto.dsig.cacheReference", Boolean.TRUE);
      if (sha1) context.setProperty("org.jcp.xml.dsig.secureValidation", Boolean.FALSE);
      XMLSignature signature = factory.unmarshalXMLSignature(context);
      boolean valid = signature.validate(context);
      all &= valid;
      StringBuilder line = new StringBuilder(valid ? "valid" : "invalid");
      if (!valid) {
        line.append(" value=").append(signature.getSignatureValue().validate(context));
        for (Object r : signature.getSignedInfo().getReferences())
          line.append(" reference=").append(((Reference) r).validate(context));
      }
      System.out.println(line);
      if (out != null && i == 0) {
        copy(signature.getSignedInfo().getCanonicalizedData(), out + ".signedinfo");
        List<?> references = signature.getSignedInfo().getReferences();
        copy(((Reference) references.get(0)).getDigestInputStream(), out + ".digest");
      }
    }
    System.exit(all ? 0 : 1);
  }
}
