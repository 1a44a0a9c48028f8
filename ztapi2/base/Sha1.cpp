/*
 * Computes the 20-byte SHA-1 digest of a buffer with OpenSSL's one-shot EVP_Digest.
 */
#include "ztapi2/base/Sha1.h"

#include <openssl/evp.h>

namespace Dravon::os
{

Sha1Digest sha1(const void *data, size_t n)
{
    Sha1Digest out {};
    unsigned int len = 0;
    EVP_Digest(data, n, out.data(), &len, EVP_sha1(), nullptr);
    return out;
}

} // namespace Dravon::os
