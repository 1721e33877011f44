#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <thread>

#include "browser/document_download.h"
#include "browser_fixture.h"

namespace {

// Writes a fresh key and a certificate for 127.0.0.1 signed by that key.
bool MakeSelfSigned(const std::string& certPath, const std::string& keyPath) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509* cert = X509_new();
  bool ok = key && cert;
  if (ok) {
    // Serial 1, valid from an hour ago to an hour from now, so the date is right and only the
    // signer is in doubt.
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // The issuer is the subject's own name, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);
    ok = X509_sign(cert, key, EVP_sha256()) > 0;
  }
  // The files are opened only once signing succeeded; ok then needs both files open and both PEM
  // writes to succeed.
  FILE* c = ok ? std::fopen(certPath.c_str(), "wb") : nullptr;
  FILE* k = ok ? std::fopen(keyPath.c_str(), "wb") : nullptr;
  ok = c && k && PEM_write_X509(c, cert) &&
       PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
  if (c) std::fclose(c);
  if (k) std::fclose(k);
  // Both objects are freed on every path, since OpenSSL's free functions accept null.
  X509_free(cert);
  EVP_PKEY_free(key);
  return ok;
}

class SelfSigned : public qmtest::BrowserFixture {};

TEST_F(SelfSigned, APageWithADoubtfulCertificateIsNoPage) {
  const std::string cert = dir_ + "/cert.pem", key = dir_ + "/key.pem";
  ASSERT_TRUE(MakeSelfSigned(cert, key));
  httplib::SSLServer https(cert.c_str(), key.c_str());
  ASSERT_TRUE(https.is_valid());
  https.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<html><body>secret</body></html>", "text/html");
  });
  const int port = https.bind_to_any_port("127.0.0.1");
  ASSERT_GT(port, 0);
  std::thread serving([&] { https.listen_after_bind(); });
  const std::string target = dir_ + "/page.htm";
  // The old bytes show that a refused download leaves the target as it was.
  qmtest::WriteFileBytes(target, "old page");
  qm::TDownloadCause cause;
  EXPECT_EQ(qm::DownloadThroughBrowser("https://127.0.0.1:" + std::to_string(port) + "/", target, {}, &cause),
            qm::TDownloadResult::Failed);
  // The refused certificate is what the message names.
  EXPECT_EQ(static_cast<int>(cause.Failure), static_cast<int>(qm::TDownloadFailure::Secure)) << cause.Detail;
  EXPECT_EQ(qmtest::ReadFileBytes(target), "old page");
  // stop() ends listen_after_bind, so the join below can finish.
  https.stop();
  serving.join();
}

}  // namespace
