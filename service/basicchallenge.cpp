#include "basicchallenge.h"

#include <algorithm>

namespace BasicChallenge {

namespace {

bool isTokenCharacter(char c)
{
    static const QByteArray extra("!#$%&'*+-.^_`|~");
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')
           || extra.contains(c);
}

bool isSeparator(char c)
{
    return c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n';
}

bool isAscii(const QString &text)
{
    return std::all_of(text.cbegin(), text.cend(),
                       [](QChar character) { return character.unicode() < 0x80; });
}

} // namespace

// Challenges are "scheme param=value, param=value, scheme ...", and Qt joins repeated headers
// with commas or line breaks: a token not followed by "=" starts the next challenge.
Charset charsetOf(const QByteArray &wwwAuthenticate)
{
    const QByteArray &text = wwwAuthenticate;
    QByteArray scheme;
    int at = 0;
    while (at < text.size()) {
        while (at < text.size() && isSeparator(text.at(at)))
            ++at;
        const int start = at;
        while (at < text.size() && isTokenCharacter(text.at(at)))
            ++at;
        if (at == start) {
            ++at; // a stray character
            continue;
        }
        const QByteArray token = text.mid(start, at - start).toLower();
        int next = at;
        while (next < text.size() && (text.at(next) == ' ' || text.at(next) == '\t'))
            ++next;
        if (next >= text.size() || text.at(next) != '=') {
            scheme = token;
            continue;
        }
        at = next + 1;
        while (at < text.size() && (text.at(at) == ' ' || text.at(at) == '\t'))
            ++at;
        QByteArray value;
        if (at < text.size() && text.at(at) == '"') {
            for (++at; at < text.size() && text.at(at) != '"'; ++at) {
                if (text.at(at) == '\\' && at + 1 < text.size())
                    ++at;
                value += text.at(at);
            }
            ++at;
        } else {
            while (at < text.size() && !isSeparator(text.at(at)))
                value += text.at(at++);
        }
        if (scheme == "basic" && token == "charset")
            return value.toLower() == "utf-8" ? Charset::Utf8 : Charset::Latin1;
    }
    return Charset::Latin1;
}

bool matters(const QString &user, const QString &password)
{
    return !isAscii(user) || !isAscii(password);
}

// QAuthenticator takes each character as one Latin-1 byte: characters that are the UTF-8
// bytes go out as those bytes.
QString forAuthenticator(const QString &text, Charset charset)
{
    if (charset == Charset::Latin1)
        return text;
    return QString::fromLatin1(text.toUtf8());
}

} // namespace BasicChallenge
