#include "settings/XMLSettings.h"

#include "platform/AtomicFile.h"
#include "settings/StrayAmpersands.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <tinyxml2.h>

#include <cstring>
#include <new>

using tinyxml2::XMLDeclaration;
using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;
using tinyxml2::XMLText;

CKDXMLSettings* CKDXMLSettings::s_instance = nullptr;

namespace {

// Configuration files are a few hundred bytes; anything this large is not one.
constexpr qint64 kMaxFileSize = 64 << 20;

// Element text is read the way these files have always been read: without
// the blanks around it and with each run of blanks inside as one space.
// Files in the field rely on it: values on lines of their own, indented.
constexpr tinyxml2::Whitespace kWhitespaceMode = tinyxml2::COLLAPSE_WHITESPACE;

// Exactly the characters stored: QString::fromUtf8 would drop a U+FEFF that
// starts a value, taking it for a byte-order mark.
QString FromXml(const char* text)
{
    if (!text)
        return {};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(text));
}

// Well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(QByteArrayView bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        const unsigned char c = *p++;
        if (c < 0x80)
            continue;
        int more;
        char32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (end - p < more)
            return false;
        for (int i = 0; i < more; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        p += more;
        if ((more == 2 && cp < 0x800) || (more == 3 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
    }
    return true;
}

// The file's bytes as UTF-8, keeping a byte-order mark where it was.
QByteArray AsUtf8(const QByteArray& raw)
{
    static const QByteArray bom("\xEF\xBB\xBF");
    const bool hasBom = raw.startsWith(bom);
    const QByteArray body = hasBom ? raw.mid(3) : raw;
    if (IsValidUtf8(body))
        return raw;
    // Written by an older tool in an 8-bit code: each byte is the character
    // of the same value.
    return (hasBom ? bom : QByteArray()) + QString::fromLatin1(body).toUtf8();
}

// Finds values that are not UTF-8. The file's bytes are UTF-8 by the time
// the library sees them, so only a character reference can produce such a
// value: one to a surrogate or beyond U+10FFFF, which the library turns into
// the bytes it would have if it were a character. Written back, the whole
// file would next be read as Latin-1. Such references are not well-formed.
class InvalidTextFinder : public tinyxml2::XMLVisitor {
public:
    bool VisitEnter(const XMLElement&, const tinyxml2::XMLAttribute* attribute) override
    {
        for (; attribute && m_valid; attribute = attribute->Next())
            m_valid = IsValidUtf8(attribute->Value());
        return m_valid;
    }
    bool Visit(const XMLText& text) override
    {
        m_valid = m_valid && IsValidUtf8(text.Value());
        return m_valid;
    }
    bool Valid() const { return m_valid; }

private:
    bool m_valid = true;
};

bool HasTextThatIsNotUtf8(const XMLDocument& document)
{
    InvalidTextFinder finder;
    document.Accept(&finder);
    return !finder.Valid();
}

// Text outside the root element: the library accepts it when more markup
// follows (a stray end tag, say), but saved, the text can end the file, which
// then no longer parses. It is not well-formed XML.
bool HasTextOutsideTheRoot(const XMLDocument& document)
{
    for (const XMLNode* node = document.FirstChild(); node; node = node->NextSibling()) {
        if (node->ToText())
            return true;
    }
    return false;
}

// Drops text that is blank once read (" &#32; ", say): it carries nothing in
// this format, and written back it would not read as a text again, so a
// second save would differ from the first.
void RemoveBlankText(XMLNode* node)
{
    for (XMLNode* child = node->FirstChild(); child;) {
        XMLNode* next = child->NextSibling();
        const XMLText* text = child->ToText();
        if (text && !text->CData() && QByteArrayView(text->Value()).trimmed().isEmpty())
            node->DeleteChild(child);
        else
            RemoveBlankText(child);
        child = next;
    }
}

// The store always writes UTF-8; a declaration that names another encoding
// (kept from an 8-bit file) is made to say so.
void DeclareUtf8(XMLDocument& document)
{
    XMLNode* first = document.FirstChild();
    XMLDeclaration* declaration = first ? first->ToDeclaration() : nullptr;
    if (!declaration)
        return;
    static const QRegularExpression encoding(QStringLiteral(R"(\bencoding\s*=\s*(["'])([^"']*)\1)"));
    QString value = FromXml(declaration->Value());
    const QRegularExpressionMatch match = encoding.match(value);
    if (!match.hasMatch())
        return; // no encoding named: UTF-8 is the default
    const QString name = match.captured(2);
    if (name.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0 ||
        name.compare(QLatin1String("UTF8"), Qt::CaseInsensitive) == 0)
        return;
    value.replace(match.capturedStart(2), match.capturedLength(2), QStringLiteral("UTF-8"));
    declaration->SetValue(value.toUtf8().constData());
}

} // namespace

CKDXMLSettings* CKDXMLSettings::GetInstance()
{
    if (!s_instance)
        s_instance = new (std::nothrow) CKDXMLSettings;
    return s_instance;
}

void CKDXMLSettings::DestroyInstance()
{
    delete s_instance;
}

CKDXMLSettings::~CKDXMLSettings()
{
    delete m_pDocument;
    if (s_instance == this)
        s_instance = nullptr;
}

bool CKDXMLSettings::Load(const QString& path, QString& rootName, QString& version)
{
    m_strPath = path;
    delete m_pDocument;
    m_pDocument = new XMLDocument(true, kWhitespaceMode);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileSize)
        return false;
    const QByteArray text = kp::EscapeStrayAmpersands(AsUtf8(file.readAll()));
    // Refused as well: what the library accepts but could not write back as
    // it read it (see above).
    if (text.isEmpty() || m_pDocument->Parse(text.constData(), size_t(text.size())) != tinyxml2::XML_SUCCESS ||
        HasTextOutsideTheRoot(*m_pDocument) || HasTextThatIsNotUtf8(*m_pDocument)) {
        m_pDocument->Clear(); // nothing half-read is handed out
        return false;
    }
    RemoveBlankText(m_pDocument);
    const XMLElement* root = m_pDocument->FirstChildElement();
    if (!root)
        return false;
    rootName = FromXml(root->Name());
    version = FromXml(root->Attribute("version"));
    return true;
}

XMLElement* CKDXMLSettings::Create(const QString& path, const QString& rootName, const QString& version)
{
    m_strPath = path;
    delete m_pDocument;
    m_pDocument = new XMLDocument(true, kWhitespaceMode);
    m_pDocument->InsertEndChild(m_pDocument->NewDeclaration()); // version="1.0" encoding="UTF-8"
    XMLElement* root = m_pDocument->NewElement(rootName.toUtf8().constData());
    m_pDocument->InsertEndChild(root);
    root->SetAttribute("version", version.toUtf8().constData());
    return root;
}

bool CKDXMLSettings::Save()
{
    if (!m_pDocument)
        return false;
    DeclareUtf8(*m_pDocument);
    tinyxml2::XMLPrinter printer; // declaration first, four spaces a level, LF
    m_pDocument->Print(&printer); // writes a byte-order mark only if the loaded file had one
    const QByteArray bytes(printer.CStr(), printer.CStrSize() - 1);
    return kp::WriteFileAtomically(m_strPath, bytes);
}

XMLElement* CKDXMLSettings::GetRoot() const
{
    return m_pDocument ? m_pDocument->FirstChildElement() : nullptr;
}

namespace {

bool NameIs(const XMLNode* node, const QByteArray& name)
{
    const char* value = node->Value();
    return value && std::strcmp(value, name.constData()) == 0;
}

} // namespace

XMLNode* CKDXMLSettings::FindChild(XMLNode* node, const QString& name) const
{
    if (!node)
        return nullptr;
    const QByteArray wanted = name.toUtf8();
    for (XMLNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        if (NameIs(child, wanted))
            return child;
    }
    return nullptr;
}

XMLNode* CKDXMLSettings::FindNextSibling(XMLNode* node, const QString& name) const
{
    if (!node)
        return nullptr;
    const QByteArray wanted = name.toUtf8();
    for (XMLNode* next = node->NextSibling(); next; next = next->NextSibling()) {
        if (NameIs(next, wanted))
            return next;
    }
    return nullptr;
}

bool CKDXMLSettings::GetAttribute(const XMLNode* node, const QString& name, const QString& defaultValue,
                                  QString& value) const
{
    value = defaultValue;
    const XMLElement* element = node ? node->ToElement() : nullptr;
    if (!element)
        return false;
    const char* attribute = element->Attribute(name.toUtf8().constData());
    if (!attribute)
        return false;
    value = FromXml(attribute);
    return true;
}

bool CKDXMLSettings::GetText(const XMLNode* node, const QString& defaultText, QString& text) const
{
    text = defaultText;
    const XMLNode* first = node ? node->FirstChild() : nullptr;
    const XMLText* textNode = first ? first->ToText() : nullptr;
    if (!textNode)
        return false;
    text = FromXml(textNode->Value());
    return true;
}

XMLElement* CKDXMLSettings::AddElement(XMLNode* parent, const QString& name)
{
    if (!parent)
        return nullptr;
    XMLElement* element = parent->GetDocument()->NewElement(name.toUtf8().constData());
    parent->InsertEndChild(element);
    return element;
}

XMLText* CKDXMLSettings::AddText(XMLNode* parent, const QString& text)
{
    if (!parent)
        return nullptr;
    XMLText* node = parent->GetDocument()->NewText(text.toUtf8().constData());
    parent->InsertEndChild(node);
    return node;
}

void CKDXMLSettings::SetAttribute(XMLNode* node, const QString& name, const QString& value)
{
    if (XMLElement* element = node ? node->ToElement() : nullptr)
        element->SetAttribute(name.toUtf8().constData(), value.toUtf8().constData());
}
