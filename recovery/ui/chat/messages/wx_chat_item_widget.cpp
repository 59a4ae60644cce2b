#include "recovery/ui/chat/messages/wx_chat_item_widget.h"

#include "common/translate.h"
#include "platform/whole_file.h"
#include "recovery/services/usage/usage_events.h"
#include "recovery/ui/chat/messages/chat_bubble_style.h"
#include "recovery/ui/chat/messages/chat_pictures.h"
#include "recovery/ui/chat/messages/emoji_animation.h"
#include "recovery/ui/chat/messages/paint_data_base.h"
#include "recovery/ui/chat/messages/wx_chat_infinite_list.h"
#include "recovery/ui/chat/voice/push_label.h"
#include "recovery/ui/widgets/background_work.h"
#include "recovery/wechat/images/async_data_ctx.h"
#include "recovery/wechat/images/wx_img_loader.h"
#include "recovery/wechat/records/wx_account.h"
#include "recovery/wechat/records/wx_chat_msg.h"
#include "recovery/wechat/records/wx_session.h"
#include "uikit/commn_msg_box.h"
#include "uikit/elided_label.h"
#include "uikit/file_dialog.h"
#include "uikit/pictures.h"
#include "uikit/styles.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QListWidgetItem>
#include <QMenu>
#include <QMimeDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>

namespace {

const QSize voiceLabelSize(207, 40);
constexpr int playIconOpacityPercent = 60;
constexpr int emojiContextId = 1;
constexpr int headContextId = 0;

/// The extra blanks that put the length beside the loudspeaker of a received or a sent voice bubble.
constexpr int receivedVoiceBlanks = 9;
constexpr int sentVoiceBlanks = 38;
/// Where the length may begin in a received voice bubble: right of its loudspeaker, whatever the font's blanks measure.
constexpr int receivedVoiceTextStart = 42;
/// Where the length must end: short of a received bubble's right edge, and of a sent bubble's loudspeaker.
constexpr int receivedVoiceTextEnd = 198;
constexpr int sentVoiceTextEnd = 164;
/// What a saved picture or video is copied by at a time.
constexpr int copyPieceBytes = 1 << 20;

/// Large pictures are read one at a time: each holds its whole size in memory while it is read.
QString pathOf(const std::string &path)
{
    return QString::fromStdString(path);
}

} // namespace

WxChatItemWidget::WxChatItemWidget(WxChatInfiniteList *list, const ChatBubbleStyle *style)
    : m_list(list), m_style(style)
{
}

WxChatItemWidget::~WxChatItemWidget()
{
    resetData();
}

void WxChatItemWidget::bindData(QListWidgetItem *item, const void *record)
{
    m_item = item;
    const auto &message = *static_cast<const WxChatMsg *>(record);
    if (message.isTimeLabel()) {
        buildTime(message.timeLabel());
    } else if (WxSession *session = m_list->session()) {
        m_listIndex = message.listIndex();
        decodeMessage(message, *session);
    }
    relayout();
}

void WxChatItemWidget::resetData()
{
    if (m_record) {
        *m_record->pictureWanted = false;
        m_record->releaseWidgets();
        m_record->decRef();
    }
    m_record = nullptr;
    m_kind = BubbleKind::None;
    m_listIndex = -1;
    m_item = nullptr;
}

void WxChatItemWidget::buildTime(const QString &text)
{
    m_record = new PaintData_Time;
    m_record->message.kind = BubbleKind::Time;
    m_record->message.text = text;
    m_kind = BubbleKind::Time;
    m_listIndex = -1;
}

void WxChatItemWidget::decodeMessage(const WxChatMsg &message, WxSession &session)
{
    // The content, the kind and the sender come from the message's text; the builders add what is drawn.
    m_record = new PaintData_Base;
    m_record->message = describeChatMessage(message, session, m_style->showOriginal);
    m_kind = m_record->message.kind;
    switch (m_record->message.content) {
    case ChatContent::Text: buildText(); break;
    case ChatContent::Placeholder: buildPlaceholder(); break;
    case ChatContent::Unknown: buildUnknown(); break;
    case ChatContent::MailReminder: buildMailReminder(); break;
    case ChatContent::MassSend: buildMassSend(); break;
    case ChatContent::AppMessage: buildAppMessage(); break;
    case ChatContent::System: buildSystem(); break;
    case ChatContent::JsonSystem: buildJsonSystem(); break;
    case ChatContent::RevokeOrTemplate: buildRevokeOrTemplate(); break;
    case ChatContent::Media:
        switch (m_kind) {
        case BubbleKind::Picture: buildPicture(message, session); break;
        case BubbleKind::Video: buildVideo(message, session); break;
        case BubbleKind::Emoji: buildEmoji(message); break;
        case BubbleKind::Voice: buildVoice(message, session); break;
        default: break;
        }
        break;
    }
    if (m_kind != BubbleKind::System)
        fillBubbleHeader();
}

void WxChatItemWidget::buildText()
{
    const ChatMessageText &text = m_record->message;
    m_record->bubbleColour = text.incoming ? &m_style->receivedBubbleColour : &m_style->sentBubbleColour;
    m_record->textColour = text.shownDeleted ? &m_style->deletedTextColour
                           : text.incoming   ? &m_style->receivedTextColour
                                             : &m_style->sentTextColour;
    if (text.incoming)
        m_record->arrow = text.senderName.isEmpty() ? &m_style->leftArrow : &m_style->leftArrowLowered;
    else
        m_record->arrow = text.senderName.isEmpty() ? &m_style->rightArrow : &m_style->rightArrowLowered;
}

void WxChatItemWidget::buildPlaceholder()
{
    // The fixed text stands in the content's place, under the message's sender.
    buildText();
}

void WxChatItemWidget::buildUnknown()
{
    buildPlaceholder();
}

void WxChatItemWidget::buildMailReminder()
{
    buildPlaceholder();
}

void WxChatItemWidget::buildMassSend()
{
    buildPlaceholder();
}

void WxChatItemWidget::buildAppMessage()
{
    // One app message becomes a transfer, a red packet, a pat's system row or a bracketed title.
    switch (m_kind) {
    case BubbleKind::Transfer: buildTransfer(); break;
    case BubbleKind::RedPacket: buildRedPacket(); break;
    case BubbleKind::System: buildSystem(); break;
    default: buildPlaceholder(); break;
    }
}

void WxChatItemWidget::buildSystem()
{
    // A centred grey row: its text is all it draws, and it has no sender.
    m_kind = BubbleKind::System;
}

void WxChatItemWidget::buildJsonSystem()
{
    buildSystem();
}

void WxChatItemWidget::buildRevokeOrTemplate()
{
    buildSystem();
}

void WxChatItemWidget::fillBubbleHeader()
{
    PaintData_Base *record = m_record;
    BubbleHeader &header = record->header;
    header.headRect = record->message.incoming ? &m_style->leftHeadRect : &m_style->rightHeadRect;
    const WxContact *contact = record->message.headContact;
    AsyncDataCtx *context = newAsyncDataCtx(headImageOwner(), headContextId);
    record->incRef();
    // Registered first, so it runs last: after the contact and the cache have taken the picture.
    AsyncDataCtx::addCallback(context, [row = QPointer<WxChatItemWidget>(this), record, contact,
                                        generation = m_list->generation()](AsyncDataCtx *finished) {
        if (row)
            row->onHeadImageLoaded(record, contact, generation);
        record->decRef();
        freeAsyncDataCtx(finished);
    });
    header.head = m_list->headImage(contact, context);
    if (!context->pending) {
        record->decRef();
        freeAsyncDataCtx(context);
    }
}

void WxChatItemWidget::onHeadImageLoaded(PaintData_Base *record, const WxContact *contact, int generation)
{
    // A row that shows something else by now, or a list that has moved on, takes nothing.
    if (m_record != record || m_list->generation() != generation)
        return;
    record->header.head = m_list->headImage(contact, nullptr);
    update();
}

void WxChatItemWidget::buildPicture(const WxChatMsg &message, WxSession &session)
{
    const ChatPictureFiles files = chatPictureFiles(message, session);
    m_record->shownFile = files.shown;
    m_record->bestFile = files.best;
    m_record->picture = missingPicture();
    if (!files.shown.isEmpty())
        loadPictureOf(files.shown, m_record->picture);
}

void WxChatItemWidget::loadPictureOf(const QString &path, const QPixmap &fallback)
{
    // The fallback shows until a large picture is read, away from the window's thread.
    m_record->picture = fallback;
    PaintData_Base *record = m_record;
    record->incRef();
    // The record is let go of once its picture is read, whether the row is there still or not.
    const std::optional<QPixmap> read = loadChatPictureSoon(
        m_record->pictureWanted, path,
        [row = QPointer<WxChatItemWidget>(this), record, generation = m_list->generation()](const QPixmap &picture) {
            // A row that shows something else by now, or a list that has moved on, takes nothing.
            if (row && row->m_record == record && row->m_list->generation() == generation && !picture.isNull()) {
                record->picture = picture;
                row->relayout();
                row->update();
            }
            record->decRef();
        });
    if (!read)
        return;
    record->decRef();
    if (!read->isNull())
        m_record->picture = *read;
}

void WxChatItemWidget::finishPictureReads()
{
    finishChatPictureReads();
}

void WxChatItemWidget::buildVideo(const WxChatMsg &message, WxSession &session)
{
    const WxAccount &account = *session.owner;
    const QString thumbnail = pathOf(account.videoPath(session.contact.md5, message.MesLocalID, true));
    m_record->videoFile = pathOf(account.videoPath(session.contact.md5, message.MesLocalID, false));
    loadPictureOf(thumbnail, loadPicture(QStringLiteral(":/image/nonevideo.png")));
}

void WxChatItemWidget::buildEmoji(const WxChatMsg &message)
{
    m_record->picture = loadPicture(QStringLiteral(":/image/nonepic.png"));
    fetchEmoji(message);
}

void WxChatItemWidget::fetchEmoji(const WxChatMsg &message)
{
    const std::string address = emojiAddress(message);
    if (!isDownloadableAddress(address))
        return;
    PaintData_Base *record = m_record;
    record->incRef();
    AsyncDataCtx *context = newAsyncDataCtx(headImageOwner(), emojiContextId);
    AsyncDataCtx::addCallback(context, [row = QPointer<WxChatItemWidget>(this), record, message,
                                        generation = m_list->generation()](AsyncDataCtx *finished) {
        if (row)
            row->onEmojiLoaded(record, message, *finished, generation);
        record->decRef();
        freeAsyncDataCtx(finished);
    });
    WxImgLoader::instance().getAsync(address, context);
}

void WxChatItemWidget::onEmojiLoaded(PaintData_Emoji *record, const WxChatMsg &message, const AsyncDataCtx &download,
                                     int generation)
{
    // A row that shows something else by now, or a list that has moved on, takes nothing.
    const QByteArray bytes = download.data.toByteArray();
    if (m_record != record || m_list->generation() != generation)
        return;
    if (bytes.isEmpty())
        keepEmojiPlaceholder(record);
    else
        setEmojiData(record, message, bytes, download.picture);
}

void WxChatItemWidget::keepEmojiPlaceholder(PaintData_Emoji *record)
{
    // An animation that let all its frames go shows nothing until they come back: where they cannot, the placeholder
    // shows in its place.
    if (!record->animation || record->animation->keptBytes() > 0)
        return;
    record->releaseAnimation();
    relayout();
    update();
}

void WxChatItemWidget::setEmojiData(PaintData_Emoji *record, const WxChatMsg &message, const QByteArray &bytes,
                                    const QImage &picture)
{
    const QString type = QMimeDatabase().mimeTypeForData(bytes).name();
    if (type == QLatin1String("image/gif")) {
        // Each frame of an animation is decoded whole, whatever size it is shown at: one that declares more than an
        // emoji can be keeps the placeholder.
        QBuffer header;
        header.setData(bytes);
        const QSize declared = QImageReader(&header).size();
        if (!declared.isValid() || qint64(declared.width()) * declared.height() > largestAnimatedPixels) {
            keepEmojiPlaceholder(record);
            return;
        }
        QSize size(emojiSide(message, "width"), emojiSide(message, "height"));
        if (size.width() <= 0 || size.height() <= 0)
            size = declared;
        playAnimation(record, message, bytes, size);
        return;
    }
    if (type.startsWith(QLatin1String("image/")) && !picture.isNull()) {
        // The loader has read it, no larger than a bubble shows it.
        record->releaseAnimation();
        record->picture = QPixmap::fromImage(picture);
    }
    keepEmojiPlaceholder(record);
    relayout();
    update();
}

void WxChatItemWidget::playAnimation(PaintData_Emoji *record, const WxChatMsg &message, const QByteArray &bytes,
                                     QSize size)
{
    // The frames are decoded once, away from the window's thread and at the size they are shown at; the placeholder
    // shows meanwhile. Decoding each frame again at each showing would take a good part of a processor for as long
    // as the emoji shows.
    const QSize shown = fitSize(size);
    record->incRef();
    runInBackground<AnimationFrames>(
        qApp,
        [bytes, shown, wanted = record->pictureWanted] {
            return *wanted ? decodeAnimation(bytes, shown) : AnimationFrames();
        },
        [row = QPointer<WxChatItemWidget>(this), record, message, size,
         generation = m_list->generation()](const AnimationFrames &frames) {
            if (row && row->m_record == record && row->m_list->generation() == generation) {
                if (frames.images.empty())
                    row->keepEmojiPlaceholder(record);
                else
                    row->showAnimation(record, message, frames, size);
            }
            record->decRef();
        },
        &largePictureReader());
}

void WxChatItemWidget::showAnimation(PaintData_Emoji *record, const WxChatMsg &message, const AnimationFrames &frames,
                                     QSize size)
{
    // Frames that the animations' budget took back are fetched and decoded again, as the first ones were, into a
    // new player in place of the old.
    record->releaseAnimation();
    auto decodeAgain = [row = QPointer<WxChatItemWidget>(this), record, message, generation = m_list->generation()] {
        if (row && row->m_record == record && row->m_list->generation() == generation)
            row->fetchEmoji(message);
    };
    record->animated = true;
    record->animationSize = size;
    record->animation = std::make_unique<AnimationPlayer>(frames, std::move(decodeAgain));
    record->animationLabel = new QLabel(this);
    record->animation->play(record->animationLabel);
    record->animationLabel->show();
    relayout();
    update();
}

void WxChatItemWidget::buildVoice(const WxChatMsg &message, WxSession &session)
{
    const ChatMessageText &text = m_record->message;
    m_record->labelSize = voiceLabelSize;
    auto *label = new pushLabel(this);
    label->setVoiceFile(pathOf(session.owner->voicePath(session.contact.md5, message.MesLocalID)));
    label->setObjectName(randomFileName());
    label->setFont(QFont(QStringLiteral("Microsoft YaHei"), 9));
    QPalette palette = label->palette();
    palette.setColor(label->foregroundRole(), text.shownDeleted ? m_style->deletedTextColour
                                              : text.incoming   ? m_style->receivedTextColour
                                                                : m_style->sentTextColour);
    label->setPalette(palette);
    const QString side = text.incoming ? QStringLiteral("L") : QStringLiteral("R");
    const auto frame = [&](int stage) { return QStringLiteral(":/Browse/icon-%1-voice%2.png").arg(side).arg(stage); };
    label->setFrameImages(frame(1), frame(2), frame(3), 3);
    const QString blanks(text.incoming ? receivedVoiceBlanks : sentVoiceBlanks, u' ');
    const QFontMetrics metrics = label->fontMetrics();
    const int blanksEnd = metrics.horizontalAdvance(blanks);
    if (text.incoming)
        label->setIndent(std::max(0, receivedVoiceTextStart - blanksEnd));
    // A length from the message may have more digits than the bubble has room for: it is cut short, whole in the tip.
    const QString seconds = voiceSeconds(message);
    const QString unit = QStringLiteral("''");
    const int room = (text.incoming ? receivedVoiceTextEnd : sentVoiceTextEnd) -
                     std::max(blanksEnd, text.incoming ? receivedVoiceTextStart : 0) - metrics.horizontalAdvance(unit);
    const QString shown = elidedText(metrics, seconds, Qt::ElideRight, room);
    if (shown != seconds)
        label->setToolTip(plainToolTip(seconds + unit));
    label->setText(blanks + shown + unit);
    label->setGeometry(QRect(QPoint(0, 0), voiceLabelSize));
    label->show();
    m_record->voiceLabel = label;
}

void WxChatItemWidget::buildRedPacket()
{
    drawMoneyPicture(true);
}

void WxChatItemWidget::buildTransfer()
{
    drawMoneyPicture(false);
}

void WxChatItemWidget::drawMoneyPicture(bool redPacket)
{
    static constexpr int titleElide = 145;
    const ChatMessageText &text = m_record->message;
    const QString side = text.incoming ? QStringLiteral("left") : QStringLiteral("right");
    m_record->picture = loadPicture(
        (redPacket ? QStringLiteral(":/Browse/RedPage_%1.png") : QStringLiteral(":/Browse/Transfer_%1.png")).arg(side));
    QPainter painter(&m_record->picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = painter.font();
    font.setFamily(QStringLiteral("Microsoft YaHei"));
    const int pictureWidth = m_record->picture.width();
    const auto write = [&](int pixels, const QColor &colour, QPoint at, const QString &line, bool elide) {
        font.setPixelSize(pixels);
        painter.setFont(font);
        painter.setPen(colour);
        // Only what the picture can show is laid out: the sender chooses the texts, of any length.
        painter.drawText(at, elide ? elidedText(QFontMetrics(font), line, Qt::ElideRight, titleElide)
                                   : visiblePrefix(line, pictureWidth - at.x(), QFontMetrics(font)));
    };
    if (redPacket) {
        write(7, Qt::white, text.incoming ? QPoint(15, 63) : QPoint(10, 63), text.title, false);
        write(15, Qt::white, text.incoming ? QPoint(53, 28) : QPoint(46, 28),
              text.incoming ? text.receiverTitle : text.senderTitle, true);
        return;
    }
    write(9, QColor(250, 157, 59), QPoint(10, 66), text.title, false);
    QString name = text.incoming ? text.receiverTitle : text.senderTitle;
    if (name.isEmpty())
        name = text.incoming ? T("转账给你") : T("转账给对方");
    write(14, Qt::white, QPoint(53, 40), name, true);
    write(14, Qt::white, QPoint(53, 25), text.amount, false);
}

int WxChatItemWidget::bubbleTop() const
{
    return m_record->message.senderName.isEmpty() ? ChatBubbleStyle::topMargin : m_style->nameLineBottom;
}

QSize WxChatItemWidget::fitSize(QSize size) const
{
    return m_style->fitPicture(size, m_list->height());
}

QRect WxChatItemWidget::placeRect(QSize size, int top, int &height) const
{
    const int x = m_record->message.incoming ? m_style->leftBubbleX : m_style->rightBubbleEdge - size.width();
    height = size.height() + ChatBubbleStyle::topMargin + top;
    return QRect(QPoint(x, top), size);
}

void WxChatItemWidget::relayout()
{
    if (m_kind == BubbleKind::None)
        return;
    PaintData_Base &record = *m_record;
    const int top = bubbleTop();
    int height = 0;
    switch (m_kind) {
    case BubbleKind::Text: {
        const QRect bounds(QPoint(0, 0), record.wrapped.layOut(record.message.text, m_style->textFont,
                                                               m_style->maximumContentWidth, Qt::AlignLeft));
        const int width = bounds.width() + 2 * ChatBubbleStyle::horizontalInset;
        const int bubbleHeight = bounds.height() + 2 * ChatBubbleStyle::verticalInset;
        const int x = record.message.incoming ? m_style->leftBubbleX : m_style->rightBubbleEdge - width;
        record.bubbleRect = QRect(x, top, width, bubbleHeight);
        record.textRect = QRect(x + ChatBubbleStyle::horizontalInset, top + ChatBubbleStyle::verticalInset,
                                bounds.width(), bounds.height());
        height = bubbleHeight + ChatBubbleStyle::topMargin + top;
        break;
    }
    case BubbleKind::Time:
        (void)layOutCentredText();
        height = ChatBubbleStyle::timeRowHeight;
        break;
    case BubbleKind::System:
        height = layOutCentredText().height() + 2 * ChatBubbleStyle::verticalInset + 2 * ChatBubbleStyle::topMargin;
        break;
    case BubbleKind::Emoji:
        if (record.animated) {
            const QSize size = fitSize(record.animationSize);
            record.pictureRect = placeRect(size, top, height);
            if (record.animationLabel)
                record.animationLabel->setGeometry(record.pictureRect);
            break;
        }
        [[fallthrough]];
    case BubbleKind::Picture:
    case BubbleKind::Video:
    case BubbleKind::RedPacket:
    case BubbleKind::Transfer: record.pictureRect = placeRect(fitSize(logicalSize(record.picture)), top, height); break;
    case BubbleKind::Voice:
        record.pictureRect = placeRect(fitSize(record.labelSize), top, height);
        if (record.voiceLabel)
            record.voiceLabel->setGeometry(record.pictureRect);
        break;
    case BubbleKind::None: return;
    }
    setFixedWidth(m_style->contentWidth);
    setFixedHeight(height);
    if (m_item)
        m_item->setSizeHint(QSize(m_style->contentWidth, height));
}

void WxChatItemWidget::paintEvent(QPaintEvent *event)
{
    if (m_kind == BubbleKind::None)
        return;
    const PaintData_Base &record = *m_record;
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    if (m_kind == BubbleKind::Time || m_kind == BubbleKind::System) {
        paintCentredText(painter, event->rect());
        return;
    }
    paintHeader(painter);
    switch (m_kind) {
    case BubbleKind::Text: paintText(painter, event->rect()); break;
    case BubbleKind::Video: paintVideo(painter); break;
    case BubbleKind::Emoji:
        if (!record.animated)
            painter.drawPixmap(record.pictureRect, record.picture);
        break;
    case BubbleKind::Picture:
    case BubbleKind::RedPacket:
    case BubbleKind::Transfer: painter.drawPixmap(record.pictureRect, record.picture); break;
    default: break;
    }
}

QSize WxChatItemWidget::layOutCentredText()
{
    // Centred rows break their lines between words where they can: measured as they are drawn.
    return m_record->wrapped.layOut(m_record->message.text, m_style->centredFont, m_style->centredRowWidth,
                                    Qt::AlignHCenter, QTextOption::WrapAtWordBoundaryOrAnywhere);
}

void WxChatItemWidget::paintCentredText(QPainter &painter, const QRect &clip) const
{
    painter.setPen(m_style->centredTextColour);
    const WrappedText &text = m_record->wrapped;
    text.draw(painter, QPoint((width() - m_style->centredRowWidth) / 2, (height() - text.size().height()) / 2), clip);
}

void WxChatItemWidget::paintHeader(QPainter &painter) const
{
    const PaintData_Base &record = *m_record;
    if (!record.message.senderName.isEmpty()) {
        painter.setPen(m_style->senderNameColour);
        painter.setFont(m_style->smallFont);
        QTextOption option(Qt::AlignLeft | Qt::AlignTop);
        option.setWrapMode(QTextOption::NoWrap);
        painter.drawText(
            m_style->senderNameRect,
            visiblePrefix(record.message.senderName, m_style->senderNameRect.width(), QFontMetrics(m_style->smallFont)),
            option);
    }
    if (record.header.head && record.header.headRect)
        painter.drawPixmap(*record.header.headRect, *record.header.head);
}

void WxChatItemWidget::paintText(QPainter &painter, const QRect &clip) const
{
    const PaintData_Base &record = *m_record;
    painter.setPen(Qt::NoPen);
    painter.setBrush(*record.bubbleColour);
    painter.drawPolygon(record.arrow->data(), 3, Qt::OddEvenFill);
    painter.drawRoundedRect(record.bubbleRect, ChatBubbleStyle::cornerRadius, ChatBubbleStyle::cornerRadius);
    painter.setPen(*record.textColour);
    record.wrapped.draw(painter, record.textRect.topLeft(), clip);
}

void WxChatItemWidget::paintVideo(QPainter &painter) const
{
    const PaintData_Base &record = *m_record;
    painter.drawPixmap(record.pictureRect, record.picture);
    const QPixmap play(QStringLiteral(":/image/icon_play.png"));
    painter.setOpacity(playIconOpacityPercent / 100.0);
    painter.drawPixmap(record.pictureRect.x() + record.pictureRect.width() / 2 - play.width() / 2,
                       record.pictureRect.y() + record.pictureRect.height() / 2 - play.height() / 2, play);
    painter.setOpacity(1);
}

void WxChatItemWidget::showContextMenu(const QPoint &globalPoint)
{
    if (m_kind == BubbleKind::None)
        return;
    const QPoint point = mapFromGlobal(globalPoint);
    QMenu menu(this);
    setMenuStyle(&menu);
    const PaintData_Base &record = *m_record;
    if (m_kind == BubbleKind::Text && record.bubbleRect.contains(point)) {
        trackClick("copy-data");
        connect(menu.addAction(T("复制这条消息")), &QAction::triggered, this, &WxChatItemWidget::copyText);
    } else if (m_kind == BubbleKind::Video && record.pictureRect.contains(point) &&
               QFileInfo::exists(record.videoFile)) {
        connect(menu.addAction(T("保存这个视频...")), &QAction::triggered, this, &WxChatItemWidget::saveVideo);
    } else if (m_kind == BubbleKind::Emoji && !record.animated && record.pictureRect.contains(point)) {
        connect(menu.addAction(T("复制这个表情")), &QAction::triggered, this, &WxChatItemWidget::copyPicture);
    } else if (m_kind == BubbleKind::Picture && record.pictureRect.contains(point)) {
        const QString source = QFileInfo::exists(record.bestFile)    ? record.bestFile
                               : QFileInfo::exists(record.shownFile) ? record.shownFile
                                                                     : QString();
        if (source.isEmpty())
            return;
        connect(menu.addAction(T("复制这张图片")), &QAction::triggered, this, &WxChatItemWidget::copyPicture);
        connect(menu.addAction(T("保存这张图片...")), &QAction::triggered, this,
                [this, source] { savePicture(source); });
    } else {
        return;
    }
    menu.exec(QCursor::pos());
}

void WxChatItemWidget::copyText()
{
    if (m_record)
        QApplication::clipboard()->setText(m_record->message.text);
}

void WxChatItemWidget::copyPicture()
{
    trackClick("copy-picture");
    if (!m_record)
        return;
    // The kept picture may be a scaled copy: the file gives the picture as shown, scaled as a bubble does it, only
    // less. A large one is read off the window's thread and reaches the clipboard once read, unless something else
    // has been copied meanwhile.
    QClipboard *clipboard = QApplication::clipboard();
    const auto overtaken = std::make_shared<bool>(false);
    const auto watch = std::make_shared<QMetaObject::Connection>(
        QObject::connect(clipboard, &QClipboard::dataChanged, [overtaken] { *overtaken = true; }));
    const auto toClipboard = [kept = m_record->picture, clipboard, overtaken, watch](const QPixmap &picture) {
        QObject::disconnect(*watch);
        if (!*overtaken)
            clipboard->setPixmap(picture.isNull() ? kept : picture);
    };
    if (m_record->shownFile.isEmpty()) {
        toClipboard({});
        return;
    }
    if (const std::optional<QPixmap> read =
            loadChatPictureSoon(qApp, m_record->shownFile, toClipboard, largestCopiedPicture))
        toClipboard(*read);
}

namespace {

/// Copies a file over a target the user has agreed to replace, while the window goes on: a video can be gigabytes.
/// The copy is written beside the target under a name of its own and takes the target's place once it is whole, so
/// that no other file of the folder is touched and a copy that fails leaves the target as it was. Tells the user when
/// it fails.
void saveCopy(QObject *receiver, const QString &source, const QString &target)
{
    if (target.isEmpty())
        return;
    if (QFileInfo(source).absoluteFilePath() == QFileInfo(target).absoluteFilePath())
        return;
    runInBackground<bool>(
        receiver,
        [source, target] {
            QFile in(source);
            if (!in.open(QIODevice::ReadOnly))
                return false;
            // A link at the chosen name is replaced, not followed: the file it leads to is not the one chosen.
            const auto copyPieces = [&in](const FilePieceWriter &write) {
                QByteArray piece(copyPieceBytes, Qt::Uninitialized);
                for (qint64 read = 0; (read = in.read(piece.data(), piece.size())) != 0;) {
                    if (read < 0)
                        return std::make_error_code(std::errc::io_error);
                    if (const std::error_code error = write(std::string_view(piece.constData(), read)))
                        return error;
                }
                return std::error_code();
            };
            return !replaceFileInPieces(target.toStdString(), copyPieces, FileReaders::AsBefore);
        },
        [](const bool &copied) {
            if (!copied)
                CommnMsgBox::showMsg(T("保存失败！"), {}, T("确定"));
        });
}

} // namespace

void WxChatItemWidget::savePicture(const QString &source)
{
    trackClick("save-picture");
    const QString target =
        FileDialog::saveFileName(this, T("保存图片文件"), QFileInfo(source).completeBaseName() + QStringLiteral(".jpg"),
                                 QStringLiteral("Jpeg(*.jpg)"));
    saveCopy(this, source, target);
}

void WxChatItemWidget::saveVideo()
{
    trackClick("save-video");
    if (!m_record)
        return;
    const QString source = m_record->videoFile;
    const QString target =
        FileDialog::saveFileName(this, T("保存视频文件"), QFileInfo(source).completeBaseName() + QStringLiteral(".mp4"),
                                 QStringLiteral("MPEG-4(*.mp4)"));
    saveCopy(this, source, target);
}
