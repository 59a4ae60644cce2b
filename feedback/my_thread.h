#pragma once

#include "feedback/feedback_record.h"
#include "net_client/http_client.h"

#include <QThread>

#include <atomic>

/// Sends one feedback report: first a connection alone, to learn whether the service can be reached, then the form.
class CMyThread : public QThread
{
    Q_OBJECT

public:
    explicit CMyThread(const FeedbackRecord &record, QObject *parent = nullptr);

    /// After finished: 0 when the service answered 200, -1 without a service address, else the client's code or the
    /// status.
    [[nodiscard]] int resultCode() const { return m_result; }

    static int postFeedback(const FeedbackRecord &record, HttpProgressCallback callback);

protected:
    void run() override;

private:
    FeedbackRecord m_record;
    std::atomic<int> m_result = 0;
};
