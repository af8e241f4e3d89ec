package com.korvel;

/**
 * The PKI toolkit for Java programs: each native method calls the toolkit
 * function of the same name in libQLToolkit.
 *
 * Handles (contexts, key objects, certificate objects, CMP sessions) are
 * long values that stay valid until the method that releases them; a
 * released or unknown handle is refused with a code instead of being used.
 * A failed call leaves its code in m_ErrorCode and returns null, 0 or false;
 * a success does not clear m_ErrorCode. Texts that may hold Korean come back
 * as UTF-8 bytes.
 */
public class jqltoolkit {
    static {
        System.loadLibrary("QLToolkit");
    }

    public int m_ErrorCode;

    // Certificates delivered by the CMP issue and update methods and the PFX readers.
    public int m_RetCertFlag;
    public byte[] m_byteSignCert;
    public byte[] m_byteSignEncPrikey;
    public byte[] m_byteKMCert;
    public byte[] m_byteKMEncPrikey;

    // Time stamps.
    public int m_nTSAFlag;
    public byte[] m_byteB64StrTSAToken;
    public int m_nTSAToken_SerialNumber;
    public byte[] m_byteTSAToken_PolicyOid;
    public byte[] m_byteTSAToken_HashAlgName;
    public byte[] m_byteTSAToken_HashValue;
    public byte[] m_byteTSAToken_GenTime;
    public byte[] m_byteTSAToken_TSAName;

    // The content cipher of an EnvelopedData.
    public int m_nSymmEncAlg;
    public byte[] m_byteSymmIV;

    // ---- Context ----
    public native long QLT_API_InitAPI();
    public native boolean QLT_API_SetCryptoKCMVPMode(int mode);
    public native int QLT_API_CheckCryptoState();
    public native byte[] QLT_API_GetLastError(long ctx);
    public native boolean QLT_API_FinishAPI(long ctx);
    public native String QLT_API_GetInfo();
    public native String QLT_API_GetQLCryptoVersion();
    public native byte[] QLT_API_GetLastDebugError(long ctx);

    // ---- Cryptography ----
    public native long QLT_CRYPT_GenerateKey(long ctx, int algorithm, int padding);
    public native long QLT_CRYPT_GenerateKeyPair(long ctx, int keyType);
    public native long QLT_CRYPT_SetSymmetricKey(long ctx, int algorithm, int padding, byte[] key, byte[] iv);
    public native long QLT_CRYPT_SetAsymmetricKey(long ctx, int keyType, byte[] publicKey, byte[] privateKey);
    public native byte[] QLT_CRYPT_GetKey(long ctx, long key, int part);
    public native boolean QLT_CRYPT_DestroyKey(long ctx, long key);
    public native byte[] QLT_CRYPT_Encrypt(long ctx, long key, byte[] data);
    public native byte[] QLT_CRYPT_Decrypt(long ctx, long key, byte[] data);
    public native byte[] QLT_CRYPT_AsymmEncrypt(long ctx, long key, int mode, byte[] data);
    public native byte[] QLT_CRYPT_AsymmDecrypt(long ctx, long key, int mode, byte[] data);
    public native byte[] QLT_CRYPT_AsymmEncryptWithCert(long ctx, int mode, byte[] certificate, byte[] data);
    public native byte[] QLT_CRYPT_AsymmDecryptWithCert(long ctx, int mode, byte[] password, byte[] certificate,
                                                        byte[] encryptedPrivateKey, byte[] data);
    public native byte[] QLT_CRYPT_GenSignatureValue(long ctx, int algorithm, byte[] password, byte[] certificate,
                                                     byte[] encryptedPrivateKey, byte[] data);
    public native byte[] QLT_CRYPT_GenSignatureValueWithDigest(long ctx, byte[] password, byte[] certificate,
                                                               byte[] encryptedPrivateKey, int hashAlgorithm,
                                                               byte[] digest);
    public native boolean QLT_CRYPT_VerifySignatureValue(long ctx, int algorithm, byte[] certificate, byte[] data,
                                                         byte[] signature);
    public native boolean QLT_CRYPT_VerifySignatureValue_NoAlgorithmInfo(long ctx, byte[] certificate, byte[] data,
                                                                         byte[] signature);
    public native byte[] QLT_CRYPT_Sign(long ctx, long key, int signType, byte[] data);
    public native byte[] QLT_CRYPT_SignEX(long ctx, long key, int signType, int format, byte[] data);
    public native boolean QLT_CRYPT_VerifySign(long ctx, long key, int signType, byte[] data, byte[] signature);
    public native boolean QLT_CRYPT_VerifySignEX(long ctx, long key, int signType, int format, byte[] data,
                                                 byte[] signature);
    public native byte[] QLT_CRYPT_GenerateMAC(long ctx, int algorithm, byte[] data, byte[] key);
    public native boolean QLT_CRYPT_VerifyMAC(long ctx, int algorithm, byte[] data, byte[] key, byte[] mac);
    public native byte[] QLT_CRYPT_GenerateHASH(long ctx, int algorithm, byte[] data);
    public native boolean QLT_CRYPT_VerifyHASH(long ctx, int algorithm, byte[] data, byte[] hash);
    public native byte[] QLT_CRYPT_GenerateHASHFile(long ctx, int algorithm, String path);
    public native byte[] QLT_CRYPT_ECDHKeyAgreement(long ctx, long key, int keyType);
    public native byte[] QLT_CRYPT_GenerateRandom(long ctx, int length);

    // ---- Certificate objects and their fields ----
    public native long QLT_CERT_Init(long ctx, byte[] certificate);
    public native String QLT_CERT_GetVersion(long ctx, long cert);
    public native String QLT_CERT_GetSerial(long ctx, long cert);
    public native String QLT_CERT_GetSignatureAlgorithm(long ctx, long cert);
    public native byte[] QLT_CERT_GetIssuerDN(long ctx, long cert);
    public native String QLT_CERT_GetCertValidityNotBefore(long ctx, long cert);
    public native String QLT_CERT_GetCertValidityNotAfter(long ctx, long cert);
    public native byte[] QLT_CERT_GetSubjectDN(long ctx, long cert);
    public native String QLT_CERT_GetPublicKeyAlgorithm(long ctx, long cert);
    public native String QLT_CERT_GetPublicKeyInfo(long ctx, long cert);
    public native String QLT_CERT_GetAuthorityKeyIdentifier(long ctx, long cert);
    public native byte[] QLT_CERT_GetAuthorityKeyIdentifierInfo(long ctx, long cert);
    public native byte[] QLT_CERT_GetSubjectKeyIdentifier(long ctx, long cert);
    public native byte[] QLT_CERT_GetSubjectAltName(long ctx, long cert);
    public native byte[] QLT_CERT_GetSubjectAltName_RealName(long ctx, long cert);
    public native String QLT_CERT_GetCRLDP(long ctx, long cert);
    public native String QLT_CERT_GetKeyUsage(long ctx, long cert);
    public native byte[] QLT_CERT_GetCertPolicy(long ctx, long cert);
    public native byte[] QLT_CERT_GetCertCPS(long ctx, long cert);
    public native byte[] QLT_CERT_GetCertUserNotice(long ctx, long cert);
    public native byte[] QLT_CERT_GetAuthorityInformationAccess(long ctx, long cert);
    public native String QLT_CERT_GetOCSPAddr(long ctx, long cert);
    public native String QLT_CERT_GetBasicConstraints(long ctx, long cert);
    public native int QLT_CERT_GetIsCA(long ctx, long cert);
    public native int QLT_CERT_GetPathLength(long ctx, long cert);
    public native int QLT_CERT_GetPublicKeyAlgorithmType(long ctx, long cert);
    public native int QLT_CERT_GetSignatureAlgorithmType(long ctx, long cert);
    public native byte[] QLT_CERT_GetPublicKey(long ctx, long cert);
    public native boolean QLT_CERT_Finalize(long ctx, long cert);

    // ---- CA lists, verify environment and verification ----
    public native boolean QLT_CERT_SetTrustRootCACert(long ctx, byte[] certificate);
    public native boolean QLT_CERT_SetCACert(long ctx, byte[] certificate);
    public native boolean QLT_CERT_VerifyCRL(long ctx, byte[] certificate, byte[] caCertificate, byte[] crl);
    public native boolean QLT_CERT_VerifyCertificate(long ctx, int kind, byte[] certificate);
    public native boolean QLT_CERT_SetCertVerifyEnv(long ctx, int flag, byte[] flagData);
    public native boolean QLT_CERT_SetCertVerifyEnvOCSP(long ctx, int flag, byte[] password, byte[] certificate,
                                                        byte[] privateKey, String serverAddress, int serverPort);
    public native boolean QLT_CERT_SetCertVerifyEnvExternal(long ctx, int flag, String serverAddress,
                                                            int serverPort);

    // ---- Private keys and virtual IDs ----
    public native byte[] QLT_CERT_ChangePrikeyPassword(long ctx, byte[] oldPassword, byte[] newPassword,
                                                       byte[] encryptedPrivateKey);
    public native byte[] QLT_CERT_EncryptPrikey(long ctx, int algorithm, int scheme, byte[] password,
                                                byte[] privateKey, byte[] vidRandom);
    public native byte[] QLT_CERT_DecryptPrikey(long ctx, byte[] password, byte[] encryptedPrivateKey);
    public native byte[] QLT_CERT_PKCS8PrikeyInfo(long ctx, byte[] password, byte[] encryptedPrivateKey);
    public native byte[] QLT_CERT_GetVIDRandomWithPrikey(long ctx, byte[] password, byte[] encryptedPrivateKey);
    public native byte[] QLT_CERT_GetVIDRandomWithPKCS8Prikey(long ctx, byte[] privateKeyInfo);
    public native boolean QLT_CERT_VerifyVID(long ctx, byte[] certificate, byte[] random, String identityNumber);
    public native boolean QLT_CERT_VerifyEnvelopeVID(long ctx, byte[] kmCertificate, byte[] kmEncryptedPrivateKey,
                                                     byte[] password, byte[] certificate, byte[] envelope,
                                                     String identityNumber);
    public native byte[] QLT_CERT_EncPrivateKeyInfo(long ctx, int algorithm, byte[] password,
                                                    byte[] privateKeyInfo);

    // ---- CMS signed data ----
    public native byte[] QLT_CMS_SignedData(long ctx, int signAlgorithm, int contentType, byte[] password,
                                            byte[] certificate, byte[] encryptedPrivateKey, byte[] content);
    public native byte[] QLT_CMS_SignedData2(long ctx, int signAlgorithm, int contentType, int version,
                                             byte[] password, byte[] certificate, byte[] encryptedPrivateKey,
                                             byte[] content);
    public native byte[] QLT_CMS_DetachedSignedDataWithHash(long ctx, int signAlgorithm, int version,
                                                            byte[] password, byte[] certificate,
                                                            byte[] encryptedPrivateKey, int hashAlgorithm,
                                                            byte[] hash, boolean withAuthAttributes);
    public native byte[] QLT_CMS_MakePKCS9AuthAttributes(long ctx, byte[] hash);
    public native byte[] QLT_CMS_MakePKCS9AuthAttributesWithSigningTime(long ctx, byte[] hash, byte[] signingTime);
    public native byte[] QLT_CMS_SignedDataWithSignNAuthAttributes(long ctx, int signAlgorithm, int contentType,
                                                                   boolean withAuthAttributes, byte[] certificate,
                                                                   byte[] signature, byte[] content,
                                                                   byte[] authAttributes);
    public native byte[] QLT_CMS_SignedDataWithSign(long ctx, int signAlgorithm, int contentType,
                                                    byte[] certificate, byte[] signature, byte[] content);
    public native byte[] QLT_CMS_AddSigner(long ctx, byte[] signedData, byte[] password, byte[] certificate,
                                           byte[] encryptedPrivateKey);
    public native byte[] QLT_CMS_VerifySignedData(long ctx, byte[] signedData);
    public native boolean QLT_CMS_VerifySignedDataWithContent(long ctx, byte[] content, byte[] signedData);
    public native boolean QLT_CMS_VerifySignedDataWithHash(long ctx, int hashAlgorithm, byte[] hash,
                                                           byte[] signedData);
    public native int QLT_CMS_GetCertCountWithSignedData(long ctx, byte[] signedData);
    public native byte[] QLT_CMS_GetCertWithSignedData(long ctx, int index, byte[] signedData);

    // ---- CMS enveloped, signed-and-enveloped and encrypted data ----
    public native byte[] QLT_CMS_EnvelopedData(long ctx, int symmetricAlgorithm, byte[] certificate, byte[] data);
    public native byte[] QLT_CMS_EnvelopedData2(long ctx, int symmetricAlgorithm, int version, byte[] certificate,
                                                byte[] data);
    public native byte[] QLT_CMS_DecEnvelopedData(long ctx, byte[] password, byte[] certificate,
                                                  byte[] encryptedPrivateKey, byte[] envelopedData);
    public native byte[] QLT_CMS_GetPubEncryptKeyWithEnvelopedData(long ctx, byte[] envelopedData);
    public native byte[] QLT_CMS_GetPubEncryptKeyWithEnvelopedData2(long ctx, byte[] envelopedData);
    public native byte[] QLT_CMS_DecEnvelopedDataWithEncryptKey(long ctx, byte[] envelopedData, long key);
    public native byte[] QLT_CMS_DecEnvelopedDataWithEncryptKey2(long ctx, byte[] envelopedData, byte[] key);
    // The cipher is the key object's; the int goes to the toolkit's version argument (0, 2 or 3).
    public native byte[] QLT_CMS_EnvelopedDataWithEncryptKey(long ctx, int version, byte[] certificate,
                                                             byte[] data, long key);
    public native byte[] QLT_CMS_EnvelopedDataWithEncryptKey2(long ctx, int symmetricAlgorithm, int version,
                                                              byte[] certificate, byte[] data, byte[] key,
                                                              byte[] iv);
    public native byte[] QLT_CMS_SignedAndEnvelopedData(long ctx, int signAlgorithm, int symmetricAlgorithm,
                                                        byte[] recipientCertificate, byte[] password,
                                                        byte[] signCertificate, byte[] encryptedPrivateKey,
                                                        byte[] data);
    public native byte[] QLT_CMS_DecSignedAndEnvelopedData(long ctx, byte[] signedAndEnvelopedData,
                                                           byte[] password, byte[] certificate,
                                                           byte[] encryptedPrivateKey);
    public native byte[] QLT_CMS_EncryptedData(long ctx, int symmetricAlgorithm, byte[] password, byte[] data);
    public native byte[] QLT_CMS_EncryptedDataWithEncryptKey(long ctx, int symmetricAlgorithm, int version,
                                                             byte[] key, byte[] iv, byte[] data);
    public native byte[] QLT_CMS_DecEncryptedData(long ctx, byte[] password, byte[] encryptedData);

    // ---- Certificate management (CMP) ----
    public native boolean QLT_CMP_IssueCertificate(long ctx, String caHost, int caPort, String referenceNumber,
                                                   String authorisationCode, int cipher, byte[] password);
    public native boolean QLT_CMP_UpdateCertificate(long ctx, String caHost, int caPort, byte[] password,
                                                    byte[] signCertificate, byte[] encryptedPrivateKey);
    public native long QLT_CMP_IssueCertificate_NoConf(long ctx, String caHost, int caPort, String referenceNumber,
                                                       String authorisationCode, int medium, int cipher,
                                                       byte[] password);
    public native boolean QLT_CMP_IssueCertificate_SendConf(long ctx, long session);
    public native long QLT_CMP_UpdateCertificate_NoConf(long ctx, String caHost, int caPort, int mode,
                                                        byte[] password, byte[] signCertificate,
                                                        byte[] encryptedPrivateKey);
    public native boolean QLT_CMP_UpdateCertificate_SendConf(long ctx, long session);
    public native boolean QLT_CMP_RevokeCertificate(long ctx, String caHost, int caPort, byte[] password,
                                                    byte[] signCertificate, byte[] encryptedPrivateKey,
                                                    byte[] kmCertificate, int reasonCode);

    // The protocol steps run inside the calls above; these stay for callers
    // written against the step-by-step interface and do nothing (they return 0).
    public native int QLT_CMP_Issue_GenmGenp(long ctx);
    public native int QLT_CMP_Issue_MakePOPOSigningInputMsg(long ctx);
    public native int QLT_CMP_Issue_MakePOPOTbsMsg(long ctx);
    public native int QLT_CMP_Issue_AdditionalInfo(long ctx);
    public native int QLT_CMP_Issue_IrIpWithVIDR(long ctx);
    public native int QLT_CMP_Issue_IrIp(long ctx);
    public native int QLT_CMP_Issue_Result(long ctx);
    public native int QLT_CMP_Update_GenmGenp(long ctx);
    public native int QLT_CMP_Update_GenmGenpNPOPOSigningKeyInput(long ctx);
    public native int QLT_CMP_Update_Kur(long ctx);
    public native int QLT_CMP_Update_MakeTbsKurProtection(long ctx);
    public native int QLT_CMP_Update_MakeTbsKurProtectionWithVIDR(long ctx);
    public native int QLT_CMP_Update_Kup(long ctx);
    public native int QLT_CMP_Update_Result(long ctx);
    public native int QLT_CMP_Revoke_Rr(long ctx);
    public native int QLT_CMP_Revoke_MakeRrContent(long ctx);
    public native int QLT_CMP_Revoke_Rp(long ctx);

    // ---- Key derivation and PFX ----
    public native byte[] QLT_PKCS5_PBKDF(long ctx, int type, byte[] password, byte[] salt, int iterations,
                                         int keyLength);
    public native byte[] QLT_PKCS12_MakePFX(long ctx, int reserved, int keyBagForm, byte[] pfxPassword,
                                            byte[] privateKeyPassword, byte[] signCertificate,
                                            byte[] signEncryptedPrivateKey, byte[] kmCertificate,
                                            byte[] kmEncryptedPrivateKey);
    public native byte[] QLT_PKCS12_MakePFX_ZELT(long ctx, int a, int b, byte[] in1, byte[] in2);
    public native boolean QLT_PKCS12_GetCertWithPFX(long ctx, byte[] pfxPassword, byte[] privateKeyPassword,
                                                    byte[] pfx);
    public native byte[] QLT_PKCS12_MakePFX_ENCPKCS8(long ctx, int reserved, byte[] pfxPassword,
                                                     byte[] signCertificate, byte[] signEncryptedPrivateKey,
                                                     byte[] kmCertificate, byte[] kmEncryptedPrivateKey);
    public native boolean QLT_PKCS12_GetCertWithPFX_ENCPKCS8(long ctx, byte[] pfxPassword, byte[] pfx);

    // ---- Time stamps ----
    public native byte[] QLT_TSA_RequestTimeStamp(long ctx, int hashAlgorithm, String tsaHost, int tsaPort,
                                                  byte[] certificate, byte[] data);
    public native boolean QLT_TSA_VerifyTimeStampToken(long ctx, byte[] data, byte[] token);
    public native boolean QLT_TSA_GetTimeStampTokenInfo(long ctx, byte[] token);
    public native byte[] QLT_TSA_RequestTimeStampWithHash(long ctx, String tsaHost, int tsaPort,
                                                          byte[] certificate, byte[] hash);
    public native boolean QLT_TSA_VerifyTimeStampTokenWithHash(long ctx, byte[] hash, byte[] token);

    // ---- Utilities (no context) ----
    public native byte[] QLT_UTIL_ReadFile(String path);
    public native boolean QLT_UTIL_WriteFile(String path, byte[] data);
    public native boolean QLT_UTIL_RemoveFile(String path);
    public native String QLT_UTIL_Base64Encode(byte[] data);
    public native byte[] QLT_UTIL_Base64Decode(String text);
    public native String QLT_UTIL_BinToHexString(byte[] data);
    public native byte[] QLT_UTIL_HexStringToBin(String hex);
    public native byte[] QLT_UTIL_HPPTDownloadFile(String url);
    public native byte[] QLT_UTIL_GetDataFromLDAP(String host, int port, int type, String dn);
}
