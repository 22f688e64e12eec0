#include "ui/Pictures.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>

#include <memory>
#include <optional>

// Outside any namespace, as the resource compiler's initialiser wants; called
// on first use so that the static library's resource object is linked in.
static void initPictureResources()
{
    Q_INIT_RESOURCE(pictures);
}

namespace kp {
namespace {

// Our own drawings, by kind and number, with the size each document
// declares (its width and height), so that laying out a window needs no
// drawing read; a test holds the two together.
struct OwnPicture {
    const char* path;
    QSize size;
    // A drawing made for 16 pixels and less, where the scalable one blurs.
    const char* smallPath = nullptr;
};

std::optional<OwnPicture> ownPicture(PictureKind kind, int id)
{
    const QSize small(16, 16);
    if (kind == PictureKind::Icon) {
        switch (id) {
        case pics::IDR_MAINFRAME:
            return OwnPicture{":/pictures/mainframe.svg", {32, 32}, ":/pictures/mainframe-16.svg"};
        case pics::IDI_UNANSWERED:
            return OwnPicture{":/pictures/unanswered.svg", small};
        case pics::IDI_BLANK:
            return OwnPicture{":/pictures/blank.svg", small};
        case pics::IDI_INCOMING:
            return OwnPicture{":/pictures/incoming.svg", small};
        case pics::IDI_OUTGOING:
            return OwnPicture{":/pictures/outgoing.svg", small};
        case pics::IDI_MEMO:
            return OwnPicture{":/pictures/memo.svg", small};
        case pics::IDI_RECORDED:
            return OwnPicture{":/pictures/recorded.svg", small};
        case pics::IDI_IMPORTANT:
            return OwnPicture{":/pictures/important.svg", small};
        case pics::IDI_FOLDER:
            return OwnPicture{":/pictures/folder.svg", small};
        case pics::IDI_PROTECTED:
            return OwnPicture{":/pictures/protected.svg", small};
        default:
            return std::nullopt;
        }
    }
    switch (id) {
    case pics::IDB_SORT_UP:
        return OwnPicture{":/pictures/sort-up.svg", {9, 5}};
    case pics::IDB_SORT_DOWN:
        return OwnPicture{":/pictures/sort-down.svg", {9, 5}};
    case pics::IDB_ENVELOPE:
        return OwnPicture{":/pictures/envelope.svg", small};
    case pics::IDB_GLOBE:
        return OwnPicture{":/pictures/globe.svg", small};
    case pics::IDB_TELEPHONE:
        return OwnPicture{":/pictures/telephone.svg", {16, 14}};
    case pics::IDB_GEARS:
        return OwnPicture{":/pictures/gears.svg", small};
    case pics::IDB_POINTING_HAND:
        return OwnPicture{":/pictures/pointing-hand.svg", {17, 16}};
    case pics::IDB_LIGHT_BULB:
        return OwnPicture{":/pictures/light-bulb.svg", small};
    case pics::IDB_MAKER_LOGO:
        return OwnPicture{":/pictures/maker-logo.svg", {153, 100}};
    case pics::IDB_PRODUCT:
        return OwnPicture{":/pictures/product.svg", {199, 100}};
    case pics::IDB_PERSON:
        return OwnPicture{":/pictures/person.svg", small};
    default:
        return std::nullopt;
    }
}

QPixmap disabledCopy(const QPixmap& pixmap)
{
    QStyleOption option;
    option.palette = QApplication::palette();
    return QApplication::style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
}

// An SVG document read through Qt's SVG image format, so that the program
// maps Qt SVG only when a picture is first drawn or measured, not at start.
class SvgDocument {
public:
    // `size`: the size the document declares, when known; else it is read
    // from the document when first asked for.
    explicit SvgDocument(QByteArray bytes, std::optional<QSize> size = std::nullopt)
        : m_bytes(std::move(bytes))
        , m_defaultSize(size)
    { }

    // The size the document asks for; empty when it cannot be read.
    QSize DefaultSize() const
    {
        if (!m_defaultSize) {
            QBuffer buffer;
            buffer.setData(m_bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer, "svg");
            const QSize size = reader.size();
            m_defaultSize = size.isValid() && !size.isEmpty() ? size : QSize();
        }
        return *m_defaultSize;
    }

    // The document drawn into `size` device pixels, its aspect ratio kept and
    // centred; transparent around it.
    QImage Render(const QSize& size) const
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        const QSize natural = DefaultSize();
        if (natural.isEmpty())
            return image;
        const QSize fitted = natural.scaled(size, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
        QBuffer buffer;
        buffer.setData(m_bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "svg");
        reader.setScaledSize(fitted);
        const QImage drawn = reader.read();
        QPainter painter(&image);
        painter.drawImage(QPoint((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), drawn);
        return image;
    }

private:
    QByteArray m_bytes;
    mutable std::optional<QSize> m_defaultSize;
};

// Draws an SVG document at whatever size and scale is asked for, reading it
// only when it is first drawn.
class SvgIconEngine final : public QIconEngine {
public:
    // `small`, when given, is drawn instead for sizes up to its own.
    explicit SvgIconEngine(std::shared_ptr<const SvgDocument> document, QString cacheKey,
                           std::shared_ptr<const SvgDocument> small = nullptr)
        : m_document(std::move(document))
        , m_cacheKey(std::move(cacheKey))
        , m_small(std::move(small))
    { }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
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
        const bool useSmall = m_small && size.width() <= m_small->DefaultSize().width() &&
            size.height() <= m_small->DefaultSize().height();
        QPixmap result = QPixmap::fromImage((useSmall ? m_small : m_document)->Render(size));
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
    bool isNull() override { return m_document->DefaultSize().isEmpty(); }
    QIconEngine* clone() const override { return new SvgIconEngine(m_document, m_cacheKey, m_small); }

private:
    std::shared_ptr<const SvgDocument> m_document;
    QString m_cacheKey;
    std::shared_ptr<const SvgDocument> m_small;
};

// Draws another icon with its colours darkened.
class DarkerIconEngine final : public QIconEngine {
public:
    explicit DarkerIconEngine(QIcon source) : m_source(std::move(source)) { }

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
    // Null for a bitmap (its size is known); an SVG's is read when asked for.
    std::shared_ptr<const SvgDocument> svg;
    QSize size;

    QSize Size() const { return svg ? svg->DefaultSize() : size; }
};

QHash<quint64, Picture>& cache()
{
    static QHash<quint64, Picture> pictures;
    return pictures;
}

int g_generation = 0; // keeps pixmap cache keys of forgotten pictures apart

bool isSvg(const QByteArray& bytes)
{
    const QByteArray head = bytes.left(512).trimmed();
    return head.startsWith("<") && (head.contains("<svg") || head.startsWith("<?xml"));
}

// `checked`: the bytes come from outside and are read at once, so that a
// picture that cannot be drawn is known now; our own are read when first
// drawn or measured.
Picture fromBytes(const QByteArray& bytes, const QString& cacheKey, bool checked,
                  std::optional<QSize> declaredSize = std::nullopt, std::shared_ptr<const SvgDocument> small = nullptr)
{
    if (bytes.isEmpty())
        return {};
    if (isSvg(bytes)) {
        auto document = std::make_shared<const SvgDocument>(bytes, declaredSize);
        if (checked && document->DefaultSize().isEmpty())
            return {};
        return {QIcon(new SvgIconEngine(document, cacheKey, std::move(small))), document, {}};
    }
    QPixmap pixmap;
    if (!pixmap.loadFromData(bytes))
        return {};
    return {QIcon(pixmap), nullptr, pixmap.size()};
}

const Picture& lookUp(PictureKind kind, int id)
{
    const quint64 key = (quint64(kind) << 32) | quint32(id);
    auto& pictures = cache();
    auto it = pictures.find(key);
    if (it != pictures.end())
        return *it;

    const QString cacheKey = QStringLiteral("%1.%2.%3").arg(g_generation).arg(int(kind)).arg(id);
    Picture picture = fromBytes(ResourceModule::Picture(kind, id), QStringLiteral("b") + cacheKey, true);
    if (picture.icon.isNull()) {
        initPictureResources();
        if (const std::optional<OwnPicture> own = ownPicture(kind, id)) {
            std::shared_ptr<const SvgDocument> small;
            QFile smallFile(QString::fromLatin1(own->smallPath ? own->smallPath : ""));
            if (own->smallPath && smallFile.open(QIODevice::ReadOnly))
                small = std::make_shared<const SvgDocument>(smallFile.readAll(), QSize(16, 16));
            QFile file(QString::fromLatin1(own->path));
            if (file.open(QIODevice::ReadOnly))
                picture = fromBytes(file.readAll(), QStringLiteral("o") + cacheKey, false, own->size, std::move(small));
        }
    }
    return *pictures.insert(key, picture);
}

} // namespace

QIcon LoadPicture(PictureKind kind, int id)
{
    return lookUp(kind, id).icon;
}

QString OwnPicturePath(PictureKind kind, int id)
{
    initPictureResources();
    const std::optional<OwnPicture> own = ownPicture(kind, id);
    return own ? QString::fromLatin1(own->path) : QString();
}

QSize PictureSize(PictureKind kind, int id)
{
    return lookUp(kind, id).Size();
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
        LoadIconResource(pics::IDI_BLANK),      LoadIconResource(pics::IDI_INCOMING),
        LoadIconResource(pics::IDI_OUTGOING),   LoadIconResource(pics::IDI_MEMO),
        LoadIconResource(pics::IDI_RECORDED),   LoadIconResource(pics::IDI_IMPORTANT),
        LoadIconResource(pics::IDI_UNANSWERED),
    };
}

} // namespace kp
