#include "recovery/wechat/images/picture_fetch.h"

#include "platform/http_session.h"
#include "recovery/wechat/images/wx_img_loader.h"

#include <QUrl>

namespace {

HttpTarget targetOf(const QUrl &url)
{
    HttpTarget target;
    target.secure = url.scheme().toLower() == "https";
    target.host = url.host(QUrl::FullyEncoded).toStdString();
    target.port = url.port(target.secure ? 443 : 80);
    target.path = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment | QUrl::FullyEncoded)
                      .toStdString();
    return target;
}

} // namespace

HttpResult fetchPictureBefore(const QUrl &url, std::chrono::steady_clock::time_point deadline,
                              const std::atomic<bool> &stop)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || stop)
        return {};
    HttpSession session("Mozilla/5.0");
    session.setTimeouts(left, std::chrono::milliseconds(0));
    session.setTimeLimit(left);
    session.keepResponseBodies(size_t(WxImgLoader::largestDownloadBytes));
    session.setStopRequest([&stop] { return stop.load(); });
    // The cap counts the bytes as they come: a compressed answer would be inflated a thousandfold past it.
    return session.send("GET", targetOf(url), {{"Accept-Encoding", "identity"}}, 0, {});
}
