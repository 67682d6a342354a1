// The device's transports in the web build: the browser's fetch for text documents and a new tab for web
// addresses. Same rules as the desktop's libcurl and opener program (device.cpp): http and https only, a
// total timeout, a size cap, and here also a plain-text body only; results arrive on the main thread, from
// a later update().
#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdint>
#include <string>

#include "platform/services/device.h"
#include "platform/core/log.h"

namespace tr {

void deliverWebFetch(std::uint64_t id, FetchResult result) {
    device().completeFetch(id, std::move(result));
}

} // namespace tr

extern "C" {
// Called by the page's fetch (below) once, when it has settled.
// The body the browser decoded goes through the same text check as on the desktop; `failed` is the error's
// opening words.
EMSCRIPTEN_KEEPALIVE void tilt_web_fetch_done(double id, int ok, int status, const char* body,
                                              const char* error, const char* failed) {
    tr::FetchResult result;
    result.ok = ok != 0;
    result.status = status;
    result.body = body ? body : "";
    result.error = error ? error : "";
    if (result.ok) {
        if (const std::string why = tr::plainTextRefusal("", result.body); !why.empty()) {
            result.ok = false;
            result.body.clear();
            result.error = std::string(failed ? failed : "") + "the response is not plain text: " + why;
        }
    }
    tr::deliverWebFetch(static_cast<std::uint64_t>(id), std::move(result));
}
}

// clang-format off
EM_JS(void, tilt_web_fetch, (double id, const char* url, int totalMs, int cap, const char* failedPrefix), {
    const address = UTF8ToString(url);
    const failed = UTF8ToString(failedPrefix);
    const controller = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => { timedOut = true; controller.abort(); }, totalMs);
    const settle = (ok, status, body, error) => {
        clearTimeout(timer);
        const b = stringToNewUTF8(body);
        const e = stringToNewUTF8(error);
        const f = stringToNewUTF8(failed);
        Module._tilt_web_fetch_done(id, ok ? 1 : 0, status, b, e, f);
        _free(b);
        _free(e);
        _free(f);
    };
    (async () => {
        let status = 0;
        try {
            const response = await fetch(address, {signal: controller.signal, redirect: "follow",
                                                   credentials: "omit", cache: "no-store"});
            status = response.status;
            if (!/^https?:/i.test(response.url || address))
                return settle(false, status, "", failed + "refused a redirect to " + response.url +
                              ": only http and https are followed");
            const type = (response.headers.get("content-type") || "").split(";")[0].trim().toLowerCase();
            if (type && type !== "text/plain") {
                controller.abort();
                return settle(false, status, "", failed + "the response is " + type + ", not plain text");
            }
            const length = Number(response.headers.get("content-length"));
            if (length > cap) {
                controller.abort();
                return settle(false, status, "", failed + "the response is larger than the limit of " + cap +
                              " bytes");
            }
            const reader = response.body.getReader();
            const parts = [];
            let size = 0;
            for (;;) {
                const {done, value} = await reader.read();
                if (done) break;
                size += value.length;
                if (size > cap) {
                    controller.abort();
                    return settle(false, status, "", failed + "the response is larger than the limit of " + cap +
                                  " bytes");
                }
                parts.push(value);
            }
            const bytes = new Uint8Array(size);
            let at = 0;
            for (const p of parts) { bytes.set(p, at); at += p.length; }
            let body;
            try {
                body = new TextDecoder("utf-8", {fatal: true}).decode(bytes);
            } catch (notText) {
                return settle(false, status, "", failed + "the response is not plain text: it is not UTF-8 text");
            }
            if (status < 200 || status > 299) return settle(false, status, body, failed + "HTTP status " + status);
            settle(true, status, body, "");
        } catch (error) {
            settle(false, status, "", failed + (timedOut ? "timed out after " + totalMs + " ms"
                                                         : "the browser could not fetch it (" + error + ")"));
        }
    })();
});
// True when the browser opened the tab; false when it blocked it (a popup blocker, no recent tap).
EM_JS(int, tilt_web_open, (const char* url), {
    // With "noopener" window.open returns null either way; a blocked tab shows as an exception or no
    // activation.
    try {
        const w = window.open(UTF8ToString(url), "_blank");
        if (!w) return 0;
        w.opener = null;
        return 1;
    } catch (e) {
        return 0;
    }
});
// clang-format on

namespace tr {

void Device::startTransfer(std::uint64_t id, const std::string& url, long, long totalMs, std::size_t cap) {
    // The browser has no separate connect timeout: the total one covers the connection too.
    const std::string failed = "fetching " + quotedAddress(url) + " failed: ";
    tilt_web_fetch(static_cast<double>(id), url.c_str(), static_cast<int>(totalMs), static_cast<int>(cap),
                   failed.c_str());
}

bool Device::spawnOpener(const std::string& url) {
    // A store address has no meaning to a browser: the store's own web page for the app opens instead, which
    // on a phone offers the store app.
    constexpr std::string_view market = "market://details?id=";
    std::string address = url;
    if (address.starts_with(market))
        address = "https://play.google.com/store/apps/details?id=" + address.substr(market.size());
    else if (!address.starts_with("http://") && !address.starts_with("https://")) {
        log::warning("refusing to open address " + quotedAddress(url) +
                     " in the browser: only http and https");
        return false;
    }
    if (!tilt_web_open(address.c_str())) {
        log::warning("the browser did not open a tab for address " + quotedAddress(address) +
                     " (its popup blocker: tabs open from a tap)");
        return false;
    }
    return true;
}

void Device::reapOpeners(bool) {}

} // namespace tr
#endif
