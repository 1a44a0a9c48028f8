#include "common/text/Encoding.h"

#include <QStringDecoder>
#include <cerrno>
#include <iconv.h>

namespace zendrik
{

namespace
{

// Converts with iconv; a byte sequence the source encoding does not know becomes `bad` and the
// conversion goes on after it.
QByteArray convert(const char *to, const char *from, const QByteArray &in, const QByteArray &bad)
{
    if (in.isEmpty())
        return {};
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray out;
    QByteArray chunk(4 * in.size() + 16, '\0');
    char *src = const_cast<char *>(in.constData());
    size_t srcLeft = size_t(in.size());
    while (srcLeft > 0) {
        char *dst = chunk.data();
        size_t dstLeft = size_t(chunk.size());
        const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(chunk.constData(), chunk.size() - qsizetype(dstLeft));
        if (rc != size_t(-1))
            break;
        if (errno == E2BIG)
            continue;
        // EILSEQ or EINVAL (truncated sequence at the end): skip one byte.
        out.append(bad);
        ++src;
        --srcLeft;
    }
    iconv_close(cd);
    return out;
}

} // namespace

bool IsValidUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

QString FromGbk(const QByteArray &bytes)
{
    return QString::fromUtf8(convert("UTF-8", "GB18030", bytes, "\xEF\xBF\xBD"));
}

QByteArray ToGbk(const QString &text)
{
    return convert("GBK//TRANSLIT", "UTF-8", text.toUtf8(), "?");
}

QString DecodeUtf8OrGbk(const QByteArray &bytes)
{
    if (IsValidUtf8(bytes))
        return QString::fromUtf8(bytes);
    return FromGbk(bytes);
}

} // namespace zendrik
