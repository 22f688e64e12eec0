// Fuzz target: an XML settings file written by anyone. The bytes go through
// the XML store (load, a walk over every node with the store's own lookups,
// save, load again) and then serve as every settings file at once (branding,
// both global files, both config files), read by the settings and saved.
//
// Checks, besides the sanitizers' own: a failed load hands out no document;
// the store's lookups agree with the tree; a file the store accepted saves
// to a file it accepts again with the same content, and a second round trip
// changes nothing; after the settings' Save our config.xml and the player's
// edited one load again and carry the call location.

#include "FuzzSupport.h"

#include "Common/KDSysUtils.h"
#include "settings/Settings.h"
#include "settings/XMLSettings.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <tinyxml2.h>

namespace {

using tinyxml2::XMLNode;

// The characters of a UTF-8 name or value, all of them (QString::fromUtf8
// would drop a leading U+FEFF).
QString Exact(const char* utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8));
}

// The loaded tree as text: node kinds, names, attributes and texts, in order.
void Dump(const XMLNode* node, int depth, QByteArray& out)
{
    for (const XMLNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        out.append(QByteArray(depth, ' '));
        if (const tinyxml2::XMLElement* e = child->ToElement()) {
            out.append("E ").append(e->Name());
            for (const tinyxml2::XMLAttribute* a = e->FirstAttribute(); a; a = a->Next())
                out.append(' ').append(a->Name()).append('=').append(a->Value());
            out.append('\n');
            Dump(child, depth + 1, out);
        } else if (child->ToText()) {
            out.append("T ").append(child->Value()).append('\n');
        } else if (child->ToComment()) {
            out.append("C ").append(child->Value()).append('\n');
        } else {
            out.append("O ").append(child->Value()).append('\n'); // declaration, unknown
        }
    }
}

// Every lookup the settings make, asked of every node: the store must give
// the first child of a name, the next sibling of a name, attributes of
// elements only and the text of a first child that is text.
void Walk(CKDXMLSettings* xml, XMLNode* node, int depth)
{
    if (depth > 64)
        return;
    for (XMLNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        const QString name = Exact(child->Value());
        XMLNode* found = xml->FindChild(node, name);
        KP_FUZZ_CHECK(found && Exact(found->Value()) == name);
        XMLNode* next = xml->FindNextSibling(child, name);
        KP_FUZZ_CHECK(!next || Exact(next->Value()) == name);

        QString value;
        const bool hasText = xml->GetText(child, QStringLiteral("\x01"), value);
        KP_FUZZ_CHECK(hasText == (child->FirstChild() && child->FirstChild()->ToText()));
        KP_FUZZ_CHECK(hasText || value == QStringLiteral("\x01"));
        for (const char* attribute : {"version", "name"}) {
            const bool has = xml->GetAttribute(child, QLatin1String(attribute), QStringLiteral("\x01"), value);
            KP_FUZZ_CHECK(has == (child->ToElement() && child->ToElement()->Attribute(attribute)));
        }
        Walk(xml, child, depth + 1);
    }
}

QByteArray DumpOf(CKDXMLSettings* xml)
{
    QByteArray out;
    if (const XMLNode* root = xml->GetRoot())
        Dump(root->GetDocument(), 0, out);
    return out;
}

void FuzzStore(const QByteArray& input)
{
    CKDXMLSettings* xml = CKDXMLSettings::GetInstance();
    const QString path = kpfuzz::ScratchFolder() + QStringLiteral("/store.xml");
    kpfuzz::WriteFile(path, input);

    QString rootName, version;
    if (!xml->Load(path, rootName, version)) {
        KP_FUZZ_CHECK(xml->GetRoot() == nullptr);
        KP_FUZZ_CHECK(xml->FindChild(xml->GetRoot(), QStringLiteral("section")) == nullptr);
        CKDXMLSettings::DestroyInstance();
        return;
    }
    KP_FUZZ_CHECK(xml->GetRoot() && Exact(xml->GetRoot()->Name()) == rootName);
    Walk(xml, xml->GetRoot()->GetDocument(), 0);

    // What the store accepted, it must accept again after saving it, and a
    // second round trip must change nothing.
    KP_FUZZ_CHECK(xml->Save());
    const QByteArray saved1 = kpfuzz::ReadFile(path);
    QString rootName2, version2;
    KP_FUZZ_CHECK(xml->Load(path, rootName2, version2));
    KP_FUZZ_CHECK(rootName2 == rootName && version2 == version);
    const QByteArray tree1 = DumpOf(xml);
    KP_FUZZ_CHECK(xml->Save());
    const QByteArray saved2 = kpfuzz::ReadFile(path);
    KP_FUZZ_CHECK(xml->Load(path, rootName2, version2));
    KP_FUZZ_CHECK(DumpOf(xml) == tree1);
    KP_FUZZ_CHECK(saved2 == saved1);
    CKDXMLSettings::DestroyInstance();
}

struct Home {
    QString root = kpfuzz::ScratchFolder() + QStringLiteral("/home");
    QString userConfig = root + QStringLiteral("/config");
    QString allUsersConfig = root + QStringLiteral("/etc");

    Home()
    {
        qputenv("HOME", QFile::encodeName(root));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(userConfig));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(allUsersConfig));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/data")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(root + QStringLiteral("/state")));
        qunsetenv("XDG_DOCUMENTS_DIR");
    }
    QString File(bool allUsers, const char* product, const char* name) const
    {
        return (allUsers ? allUsersConfig : userConfig) + QStringLiteral("/Keldane/") + QLatin1String(product) +
            QStringLiteral("/Configuration/") + QLatin1String(name);
    }
    void Put(bool allUsers, const char* product, const char* name, const QByteArray& bytes) const
    {
        const QString path = File(allUsers, product, name);
        QDir().mkpath(QFileInfo(path).path());
        kpfuzz::WriteFile(path, bytes);
    }
};

// The Path element of a config file's settings section, as the settings
// find it: the text they read (its first child) and the text of its last
// child (where Save appends the call location). Null text for what is missing.
struct SavedPath {
    bool loaded = false;
    QString firstText;
    QString lastText;
};

SavedPath ReadSavedPath(const QString& file)
{
    SavedPath result;
    CKDXMLSettings* xml = CKDXMLSettings::GetInstance();
    QString rootName, version;
    result.loaded = xml->Load(file, rootName, version);
    for (XMLNode* section = xml->FindChild(xml->GetRoot(), QStringLiteral("section")); section;
         section = xml->FindNextSibling(section, QStringLiteral("section"))) {
        QString name;
        xml->GetAttribute(section, QStringLiteral("name"), QString(), name);
        if (name == QLatin1String("settings")) {
            XMLNode* path = xml->FindChild(section, QStringLiteral("Path"));
            while (path && !path->ToElement())
                path = xml->FindNextSibling(path, QStringLiteral("Path"));
            xml->GetText(path, QString(), result.firstText);
            if (path && path->LastChild() && path->LastChild()->ToText())
                result.lastText = Exact(path->LastChild()->Value());
            break;
        }
    }
    CKDXMLSettings::DestroyInstance();
    return result;
}

void FuzzSettings(const QByteArray& input)
{
    static const Home home;
    kpfuzz::EmptyFolder(home.root);
    for (const bool allUsers : {false, true}) {
        home.Put(allUsers, "Kov Parlex", "config.xml", input);
        home.Put(allUsers, "Kov Desktop", "config.xml", input);
    }
    home.Put(true, "Kov Parlex", "branding.xml", input);
    home.Put(true, "Kov Parlex", "global.xml", input);
    home.Put(true, "Kov Desktop", "global.xml", input);

    CSettings* settings = CSettings::GetInstance();
    (void)settings->LoadBranding();
    settings->Load();
    const QString callLocation = settings->GetCallLocation();
    KP_FUZZ_CHECK(!callLocation.isEmpty());
    settings->Save();
    const bool allUsers = settings->GetGlobalSettings() == 1;
    delete settings;

    const SavedPath own = ReadSavedPath(home.File(allUsers, "Kov Parlex", "config.xml"));
    KP_FUZZ_CHECK(own.loaded && own.firstText == callLocation);
    // The player's file was rewritten when it had a settings section: then it
    // must load again with the call location as its Path.
    const QString player = home.File(allUsers, "Kov Desktop", "config.xml");
    if (kpfuzz::ReadFile(player) != input) {
        const SavedPath theirs = ReadSavedPath(player);
        KP_FUZZ_CHECK(theirs.loaded && theirs.firstText == callLocation && theirs.lastText == callLocation);
    }

    delete CKDSysUtils::GetInstance();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input = kpfuzz::Bytes(data, size);
    FuzzStore(input);
    FuzzSettings(input);
    return 0;
}
