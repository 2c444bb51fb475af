// Certificates as the TLS family reads them: every certificate of a PEM
// text, and the fingerprint the info records show.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "interpreter/native_functions/crypto/shared.hpp"
#include "interpreter/native_functions/tls/internal.hpp"

namespace zorv {

namespace {

struct BioFree {
    void operator()(BIO* bio) const noexcept { BIO_free(bio); }
};

// Running out of PEM blocks is how OpenSSL reports the end of the text.
bool at_end_of_pem() {
    unsigned long error = ERR_peek_last_error();
    return ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
}

}  // namespace

Result<std::vector<X509Ptr>, PemCertificatesError> read_pem_certificates(std::string_view pem) {
    ERR_clear_error();
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) return fail(PemCertificatesError::Invalid);
    std::vector<X509Ptr> certificates;
    while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
        certificates.emplace_back(certificate);
    }
    bool clean_end = at_end_of_pem();
    ERR_clear_error();
    if (!clean_end) return fail(PemCertificatesError::Invalid);
    if (certificates.empty()) return fail(PemCertificatesError::Empty);
    return certificates;
}

std::optional<std::string> certificate_sha256_hex(X509* certificate) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return digest_text(std::span<const uint8_t>(digest, length));
}

}  // namespace zorv
