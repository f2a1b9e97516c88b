// URLs against libcurl's URL interface and uriparser, a file in Base64 against reading it and
// OpenSSL's encoder.
#include "ratio.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <uriparser/Uri.h>
#include <zorv/json.h>
#include <zorv/url.h>

namespace {

// What devices meet: informs, portals, firmware, relays, addresses of both families.
constexpr const char *kTexts[] = {
    "http://inform.example:8080/inform",
    "https://crash.example/api/v1/crash",
    "https://trace.example/",
    "http://192.0.2.7/",
    "http://192.0.2.7:8080/inform",
    "https://192.0.2.7:8443/manage/account/login?redirect=%2Fmanage",
    "http://[2001:db8::7]/",
    "http://[2001:db8::7]:8080/inform",
    "https://[fe80::1]/status?verbose=1",
    "ws://console.example/socket",
    "wss://console.example:8443/socket?token=3f8a1c5e7b9d2046",
    "https://user:secret@site.example/",
    "https://user:secret@site.example:8443/path/to/a/file.tar",
    "http://portal.example/guest/s/default/?id=02:a0:f1:00:00:07&url=http%3A%2F%2Fh%2F",
    "https://fw.example/firmware/u7/2.4.4/image.bin",
    "https://fw.example/firmware/u7/2.4.4/image.bin?checksum=d41d8cd98f00b204e9800998ecf8427e",
    "http://host/",
    "http://a.very.long.name.of.a.host.in.a.deep.domain.example/index.html",
    "https://dns.example/dns-query?dns=AAABAAABAAAAAAAAA3d3dwdleGFtcGxlA2NvbQAAAQAB",
    "wss://relay.example/a/b/c/d/e/f/g/h/i/j/k?l=m&n=o&p=q&r=s&t=u&v=w&x=y&z=0",
};
constexpr long kCount = sizeof kTexts / sizeof kTexts[0];

void parse_zorv(benchmark::State &state, long)
{
    for ([[maybe_unused]] const auto _ : state) {
        for (const char *const text : kTexts) {
            url *const record = url_parse(text);
            if (!record)
                return state.SkipWithError(text);
            benchmark::DoNotOptimize(record->host);
            url_destroy(record);
        }
    }
}

// To the same end: the parts as texts of the caller's, and the whole normalised.
void parse_curl(benchmark::State &state, long)
{
    for ([[maybe_unused]] const auto _ : state) {
        for (const char *const text : kTexts) {
            CURLU *const handle = curl_url();
            if (curl_url_set(handle, CURLUPART_URL, text, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
                return state.SkipWithError(text);
            for (const CURLUPart part : {CURLUPART_SCHEME, CURLUPART_USER, CURLUPART_HOST,
                                         CURLUPART_PORT, CURLUPART_PATH, CURLUPART_URL}) {
                char *value = nullptr;
                curl_url_get(handle, part, &value, 0);
                benchmark::DoNotOptimize(value);
                curl_free(value);
            }
            curl_url_cleanup(handle);
        }
    }
}

// Made owner of its texts, in normal form and printed whole: what a record holds.
void parse_uriparser(benchmark::State &state, long)
{
    for ([[maybe_unused]] const auto _ : state) {
        for (const char *const text : kTexts) {
            UriUriA uri;
            const char *error = nullptr;
            if (uriParseSingleUriA(&uri, text, &error) != URI_SUCCESS ||
                uriNormalizeSyntaxExA(&uri, URI_NORMALIZE_SCHEME) != URI_SUCCESS ||
                uriMakeOwnerA(&uri) != URI_SUCCESS)
                return state.SkipWithError(text);
            int length = 0;
            uriToStringCharsRequiredA(&uri, &length);
            std::vector<char> whole(static_cast<size_t>(length) + 1);
            uriToStringA(whole.data(), &uri, length + 1, nullptr);
            benchmark::DoNotOptimize(whole.data());
            uriFreeUriMembersA(&uri);
        }
    }
}

using Stream = std::unique_ptr<FILE, decltype(&fclose)>;

Stream file_of(long size)
{
    Stream stream(tmpfile(), fclose);
    std::vector<char> bytes(static_cast<size_t>(size));
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 2654435761U >> 24);
    fwrite(bytes.data(), 1, bytes.size(), stream.get());
    fflush(stream.get());
    return stream;
}

void load_zorv(benchmark::State &state, long size)
{
    const Stream stream = file_of(size);
    for ([[maybe_unused]] const auto _ : state) {
        char *const text = load_file_base64(stream.get());
        if (!text)
            return state.SkipWithError("nothing loaded");
        benchmark::DoNotOptimize(text);
        free(text);
    }
}

void load_openssl(benchmark::State &state, long size)
{
    const Stream stream = file_of(size);
    for ([[maybe_unused]] const auto _ : state) {
        const auto length = static_cast<size_t>(size);
        auto *const bytes = static_cast<unsigned char *>(malloc(length));
        auto *const text = static_cast<unsigned char *>(malloc((length + 2) / 3 * 4 + 1));
        rewind(stream.get());
        if (fread(bytes, 1, length, stream.get()) != length)
            state.SkipWithError("nothing loaded");
        EVP_EncodeBlock(text, bytes, static_cast<int>(length));
        benchmark::DoNotOptimize(text);
        free(bytes);
        free(text);
    }
}

} // namespace

void register_benches()
{
    bench::add("url_parse", {kCount}, "zorv", parse_zorv);
    bench::add("url_parse", {kCount}, "libcurl", parse_curl);
    bench::add("url_parse", {kCount}, "uriparser", parse_uriparser);
    bench::add("file to Base64", {4096, 3 << 20}, "zorv", load_zorv);
    bench::add("file to Base64", {4096, 3 << 20}, "OpenSSL", load_openssl);
}
