#include "feedback/my_thread.h"

#include "common/texts.h"
#include "net_client/form_post.h"

#include <cstdio>
#include <memory>

namespace {

constexpr const char *feedbackPath = "/sys/Itfc/Feedback/add.html";

} // namespace

CMyThread::CMyThread(const FeedbackRecord &record, QObject *parent) : QThread(parent), m_record(record) {}

void CMyThread::run()
{
    m_result = 0;
    HttpUrl url;
    if (!formUrl(url, feedbackPath)) {
        m_result = -1;
        return;
    }
    {
        const auto probe = std::make_unique<CHttpPtl>();
        m_result = probe->Open(url);
    }
    if (m_result != 0)
        return;
    std::printf("start upload\n");
    m_result = postFeedback(m_record, nullptr);
}

int CMyThread::postFeedback(const FeedbackRecord &record, HttpProgressCallback callback)
{
    HttpUrl url;
    if (!formUrl(url, feedbackPath))
        return -1;
    CHttpPtl &client = CHttpPtl::Create();
    beginFormPost(client, url);
    const std::pair<const char *, const QString *> fields[] = {
        {"product", &record.product},         {"pversion", &record.pversion}, {"ptype", &record.ptype},
        {"category", &record.category},       {"content", &record.content},   {"contact_key", &record.contact_key},
        {"contact_val", &record.contact_val}, {"name", &record.name},
    };
    for (const auto &[name, value] : fields)
        client.AddField(name, toUtf8String(*value));
    if (record.hasAttachment)
        client.AddFile("attachment", toUtf8String(record.attachmentPath));
    if (record.hasReport)
        client.AddFile("report", toUtf8String(record.reportPath));
    client.SetProgressCallback(callback, 0);
    if (const int result = client.Post(url); result != HttpCode::sent)
        return result;
    const int status = client.StatusCode();
    std::printf(status == 200 ? "upload succeed!\n" : "upload failed!\n");
    return status == 200 ? 0 : status;
}
