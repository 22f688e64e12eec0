#include "ui/Pictures.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>

#include <memory>

// Outside any namespace, as the resource compiler's initialiser wants; called
// on first use so that the static library's resource object is linked in.
static void initPictureResources()
{
    Q_INIT_RESOURCE(pictures);
}

namespace kp {
namespace {

// Our own drawings, by kind and number.
const char* builtInPicture(PictureKind kind, int id)
{
    if (kind == PictureKind::Icon) {
        switch (id) {
        case pics::IDR_MAINFRAME: return ":/pictures/mainframe.svg";
        case pics::IDI_UNANSWERED: return ":/pictures/unanswered.svg";
        case pics::IDI_BLANK: return ":/pictures/blank.svg";
        case pics::IDI_INCOMING: return ":/pictures/incoming.svg";
        case pics::IDI_OUTGOING: return ":/pictures/outgoing.svg";
        case pics::IDI_MEMO: return ":/pictures/memo.svg";
        case pics::IDI_RECORDED: return ":/pictures/recorded.svg";
        case pics::IDI_IMPORTANT: return ":/pictures/important.svg";
        case pics::IDI_FOLDER: return ":/pictures/folder.svg";
        default: return nullptr;
        }
    }
    switch (id) {
    case pics::IDB_SORT_UP: return ":/pictures/sort-up.svg";
    case pics::IDB_SORT_DOWN: return ":/pictures/sort-down.svg";
    case pics::IDB_ENVELOPE: return ":/pictures/envelope.svg";
    case pics::IDB_GLOBE: return ":/pictures/globe.svg";
    case pics::IDB_TELEPHONE: return ":/pictures/telephone.svg";
    case pics::IDB_GEARS: return ":/pictures/gears.svg";
    case pics::IDB_POINTING_HAND: return ":/pictures/pointing-hand.svg";
    case pics::IDB_LIGHT_BULB: return ":/pictures/light-bulb.svg";
    case pics::IDB_MAKER_LOGO: return ":/pictures/maker-logo.svg";
    case pics::IDB_PRODUCT: return ":/pictures/product.svg";
    case pics::IDB_PERSON: return ":/pictures/person.svg";
    default: return nullptr;
    }
}

QPixmap disabledCopy(const QPixmap& pixmap)
{
    QStyleOption option;
    option.palette = QApplication::palette();
    return QApplication::style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
}

// Draws an SVG document at whatever size and scale is asked for.
class SvgIconEngine final : public QIconEngine {
public:
    explicit SvgIconEngine(std::shared_ptr<QSvgRenderer> renderer, QString cacheKey)
        : m_renderer(std::move(renderer)), m_cacheKey(std::move(cacheKey))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        if (mode == QIcon::Normal || mode == QIcon::Active) {
            m_renderer->render(painter, QRectF(rect));
            return;
        }
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * dpr, mode, state, dpr));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty())
            return {};
        const QString key = QStringLiteral("kp-svg:%1:%2x%3:%4:%5")
                                .arg(m_cacheKey)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(int(mode))
                                .arg(int(state));
        QPixmap cached;
        if (QPixmapCache::find(key, &cached))
            return cached;
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            m_renderer->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        QPixmap result = QPixmap::fromImage(image);
        if (mode == QIcon::Disabled)
            result = disabledCopy(result);
        QPixmapCache::insert(key, result);
        return result;
    }

    // `size` is in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm = pixmap(size, mode, state);
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QString key() const override { return QStringLiteral("kp-svg"); }
    bool isNull() override { return !m_renderer->isValid(); }
    QIconEngine* clone() const override { return new SvgIconEngine(m_renderer, m_cacheKey); }

private:
    std::shared_ptr<QSvgRenderer> m_renderer;
    QString m_cacheKey;
};

// Draws another icon with its colours darkened.
class DarkerIconEngine final : public QIconEngine {
public:
    explicit DarkerIconEngine(QIcon source) : m_source(std::move(source)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        painter->drawPixmap(rect, scaledPixmap(rect.size() * dpr, mode, state, dpr));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return QPixmap::fromImage(DarkenImage(m_source.pixmap(size, 1.0, mode, state).toImage()));
    }

    // `size` is in device pixels.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        QPixmap pm = pixmap(size, mode, state);
        pm.setDevicePixelRatio(scale);
        return pm;
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_source.actualSize(size, mode, state);
    }
    QString key() const override { return QStringLiteral("kp-darker"); }
    bool isNull() override { return m_source.isNull(); }
    QIconEngine* clone() const override { return new DarkerIconEngine(m_source); }

private:
    QIcon m_source;
};

struct Picture {
    QIcon icon;
    QSize size;
};

QHash<quint64, Picture>& cache()
{
    static QHash<quint64, Picture> pictures;
    return pictures;
}

int g_generation = 0; // keeps pixmap cache keys of forgotten pictures apart

Picture fromBytes(const QByteArray& bytes, const QString& cacheKey)
{
    if (bytes.isEmpty())
        return {};
    const QByteArray head = bytes.left(512).trimmed();
    if (head.startsWith("<") && (head.contains("<svg") || head.startsWith("<?xml"))) {
        auto renderer = std::make_shared<QSvgRenderer>(bytes);
        if (renderer->isValid()) {
            renderer->setAspectRatioMode(Qt::KeepAspectRatio);
            const QSize size = renderer->defaultSize();
            return {QIcon(new SvgIconEngine(std::move(renderer), cacheKey)), size};
        }
        return {};
    }
    QPixmap pixmap;
    if (!pixmap.loadFromData(bytes))
        return {};
    return {QIcon(pixmap), pixmap.size()};
}

const Picture& lookUp(PictureKind kind, int id)
{
    const quint64 key = (quint64(kind) << 32) | quint32(id);
    auto& pictures = cache();
    auto it = pictures.find(key);
    if (it != pictures.end())
        return *it;

    const QString cacheKey = QStringLiteral("%1.%2.%3").arg(g_generation).arg(int(kind)).arg(id);
    Picture picture = fromBytes(ResourceModule::Picture(kind, id), QStringLiteral("b") + cacheKey);
    if (picture.icon.isNull()) {
        initPictureResources();
        if (const char* path = builtInPicture(kind, id)) {
            QFile file(QString::fromLatin1(path));
            if (file.open(QIODevice::ReadOnly))
                picture = fromBytes(file.readAll(), QStringLiteral("o") + cacheKey);
        }
    }
    return *pictures.insert(key, picture);
}

} // namespace

QIcon LoadPicture(PictureKind kind, int id)
{
    return lookUp(kind, id).icon;
}

QSize PictureSize(PictureKind kind, int id)
{
    return lookUp(kind, id).size;
}

void ClearPictureCache()
{
    cache().clear();
    ++g_generation;
}

QIcon DarkerIcon(const QIcon& icon)
{
    if (icon.isNull())
        return {};
    return QIcon(new DarkerIconEngine(icon));
}

QImage DarkenImage(const QImage& image, qreal factor)
{
    if (image.isNull())
        return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int f = qBound(0, qRound(factor * 256), 256);
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            // Premultiplied: scaling the colour channels keeps them <= alpha.
            line[x] = qRgba((qRed(p) * f) >> 8, (qGreen(p) * f) >> 8, (qBlue(p) * f) >> 8, qAlpha(p));
        }
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

QList<QIcon> LoadCallListPictures()
{
    return {
        LoadIconResource(pics::IDI_BLANK),    LoadIconResource(pics::IDI_INCOMING),
        LoadIconResource(pics::IDI_OUTGOING), LoadIconResource(pics::IDI_MEMO),
        LoadIconResource(pics::IDI_RECORDED), LoadIconResource(pics::IDI_IMPORTANT),
        LoadIconResource(pics::IDI_UNANSWERED),
    };
}

} // namespace kp
