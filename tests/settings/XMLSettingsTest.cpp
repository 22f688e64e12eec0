/*
 * Tests the CKDXMLSettings singleton through real files: bytes go to disk, the store loads them,
 * and lookups or the bytes of a later save are compared with what the XML format promises. Control
 * runs from Load or Create to a node tree reached through GetRoot and FindChild, then to GetText,
 * GetAttribute or Save. The store holds one document at a time, so nodes are looked up again after
 * a reload instead of being kept. Several tests save twice and demand identical bytes, which shows
 * that the written form is stable.
 */
#include "settings/XMLSettings.h"

#include "settings/XmlTestUtil.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <tinyxml2.h>

#include <gtest/gtest.h>

using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace {

// GoogleTest builds a new fixture object for each test, so each gets its own empty folder. The
// store is a singleton outside the fixture, and only the destroy in TearDown keeps its document
// and path from reaching the next test.
class XMLSettingsTest : public ::testing::Test {
protected:
    // A failed ASSERT here makes GoogleTest skip the test body, so tests can use m_xml and m_dir
    // without checking them again.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_xml = CKDXMLSettings::GetInstance();
        ASSERT_NE(m_xml, nullptr);
    }
    void TearDown() override { CKDXMLSettings::DestroyInstance(); }

    // Creates or overwrites the file and returns its full path, ready to hand to Load. The QFile
    // goes out of scope on return, which flushes and closes it, so the bytes are on disk before
    // the caller reads them. The check is an EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // A file that cannot be opened gives an empty array, the same as an empty file. Where the
    // difference matters, tests ask QFile::exists instead.
    static QByteArray Read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Clears both results first, so that a root name or version from an earlier load cannot pass
    // for the result of this one.
    bool Load(const QString& path)
    {
        m_root.clear();
        m_version.clear();
        return m_xml->Load(path, m_root, m_version);
    }

    QTemporaryDir m_dir;
    CKDXMLSettings* m_xml = nullptr;
    // Root name and version as filled in by the latest call to Load.
    QString m_root, m_version;
};

TEST_F(XMLSettingsTest, LoadFailsForFilesWithoutAnElement)
{
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Each of these either has no root element or does not parse. The byte-order mark case is
    // three bytes long, so a check for file size zero alone would not catch it.
    const Case cases[] = {
        {"empty", QByteArray()},
        {"declaration only", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"},
        {"comments only", "<?xml version=\"1.0\"?>\n<!-- nothing -->\n"},
        {"not well-formed", "<profile version=\"1\"><section name=\"settings\"></profile>"},
        {"garbage", "\x01\x02 no xml here"},
        {"byte-order mark only", "\xEF\xBB\xBF"},
    };
    for (const Case& c : cases) {
        // A good document first, so that a failed load visibly replaces it.
        ASSERT_TRUE(Load(Write(QStringLiteral("good.xml"), "<a version=\"1\"><b/></a>")));
        EXPECT_FALSE(Load(Write(QStringLiteral("bad.xml"), c.bytes))) << c.name;
        EXPECT_EQ(m_xml->GetRoot(), nullptr) << c.name;
    }
    // The path is recorded even when the file cannot be read: GetPath names the file last asked
    // for, not the one last loaded.
    EXPECT_FALSE(Load(m_dir.filePath(QStringLiteral("missing.xml"))));
    EXPECT_EQ(m_xml->GetRoot(), nullptr);
    EXPECT_EQ(m_xml->GetPath(), m_dir.filePath(QStringLiteral("missing.xml")));
}

TEST_F(XMLSettingsTest, LoadReturnsRootNameAndVersion)
{
    ASSERT_TRUE(Load(Write(QStringLiteral("a.xml"), "<?xml version=\"1.0\"?>\n<profile version=\"3\"/>")));
    EXPECT_EQ(m_root, QStringLiteral("profile"));
    EXPECT_EQ(m_version, QStringLiteral("3"));
    // The comment comes before the root, so the name must be taken from the first element and not
    // from the first node of the document.
    ASSERT_TRUE(Load(Write(QStringLiteral("b.xml"), "<!-- c --><config><x/></config>")));
    EXPECT_EQ(m_root, QStringLiteral("config"));
    EXPECT_EQ(m_version, QString()); // no version attribute: still loads
    ASSERT_NE(m_xml->GetRoot(), nullptr);
    EXPECT_STREQ(m_xml->GetRoot()->Name(), "config");
}

TEST_F(XMLSettingsTest, CreateThenSaveWritesTheLibraryPrintFormat)
{
    const QString path = m_dir.filePath(QStringLiteral("config.xml"));
    // Create only builds the document in memory and remembers the path. The returned root belongs
    // to that document and stays usable after Save, which is why the test can go on adding to it
    // below.
    XMLElement* root = m_xml->Create(path, QStringLiteral("profile"), QStringLiteral("1"));
    ASSERT_NE(root, nullptr);
    EXPECT_FALSE(QFile::exists(path)); // nothing on disk before Save
    ASSERT_TRUE(m_xml->Save());
    EXPECT_EQ(Read(path), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile version=\"1\"/>\n"));

    // The second Save writes the whole document again. Expected are four spaces of indent per
    // level, an element holding only text on one line, and an element without children closed in
    // its own tag.
    XMLElement* section = m_xml->AddElement(root, QStringLiteral("section"));
    m_xml->SetAttribute(section, QStringLiteral("name"), QStringLiteral("settings"));
    // AddText takes the plain value and escaping happens on writing: "R&D <calls>" becomes
    // "R&amp;D &lt;calls&gt;" in the file and reads back as it was given. A caller that escaped
    // the value first would get it escaped twice.
    m_xml->AddText(m_xml->AddElement(section, QStringLiteral("Path")), QStringLiteral("/home/ann/R&D <calls>/"));
    m_xml->AddElement(section, QStringLiteral("Empty"));
    m_xml->SetAttribute(section, QStringLiteral("name"), QStringLiteral("settings")); // replaces, not doubles
    ASSERT_TRUE(m_xml->Save());
    EXPECT_EQ(Read(path),
              QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<profile version=\"1\">\n"
                         "    <section name=\"settings\">\n"
                         "        <Path>/home/ann/R&amp;D &lt;calls&gt;/</Path>\n"
                         "        <Empty/>\n"
                         "    </section>\n"
                         "</profile>\n"));
    ASSERT_TRUE(Load(path));
    QString text;
    EXPECT_TRUE(m_xml->GetText(
        m_xml->FindChild(m_xml->FindChild(m_xml->GetRoot(), QStringLiteral("section")), QStringLiteral("Path")),
        QString(), text));
    EXPECT_EQ(text, QStringLiteral("/home/ann/R&D <calls>/"));
}

TEST_F(XMLSettingsTest, LookupsAndTheirDefaults)
{
    // One document serves all lookups: a repeated name with another element in between, a name
    // differing only in case, and elements whose first child is absent, a comment or another
    // element.
    ASSERT_TRUE(Load(Write(QStringLiteral("a.xml"),
                           "<r>"
                           "<k>first</k>"
                           "<other/>"
                           "<k>second</k>"
                           "<K>case</K>"
                           "<e></e>"
                           "<c><!-- note -->text</c>"
                           "<n><inner/>text</n>"
                           "<a name=\"v\" empty=\"\"/>"
                           "</r>")));
    XMLNode* root = m_xml->GetRoot();
    XMLNode* first = m_xml->FindChild(root, QStringLiteral("k"));
    // The search starts after the given node and passes over <other/>. Feeding each result back in
    // walks all matches until nullptr. Calling this before the null check on first is fine,
    // because a null node is accepted and gives null.
    XMLNode* second = m_xml->FindNextSibling(first, QStringLiteral("k"));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(m_xml->FindNextSibling(second, QStringLiteral("k")), nullptr);
    EXPECT_EQ(m_xml->FindChild(root, QStringLiteral("missing")), nullptr);

    QString out;
    EXPECT_TRUE(m_xml->GetText(first, QStringLiteral("d"), out));
    EXPECT_EQ(out, QStringLiteral("first"));
    EXPECT_TRUE(m_xml->GetText(second, QStringLiteral("d"), out));
    EXPECT_EQ(out, QStringLiteral("second"));
    EXPECT_TRUE(m_xml->GetText(m_xml->FindChild(root, QStringLiteral("K")), QString(), out));
    EXPECT_EQ(out, QStringLiteral("case")); // names compare case-sensitively

    // No text as the first child: the default and false.
    for (const char* name : {"e", "c", "n", "missing"}) {
        // GetText looks at the first child only. "e" has no child, "c" starts with a comment and
        // "n" with an element, so the text that follows in the last two is not found. "missing"
        // passes a null node. The default must also replace what out held from the lookup before.
        EXPECT_FALSE(m_xml->GetText(m_xml->FindChild(root, QLatin1String(name)), QStringLiteral("dflt"), out)) << name;
        EXPECT_EQ(out, QStringLiteral("dflt")) << name;
    }

    XMLNode* a = m_xml->FindChild(root, QStringLiteral("a"));
    EXPECT_TRUE(m_xml->GetAttribute(a, QStringLiteral("name"), QStringLiteral("d"), out));
    EXPECT_EQ(out, QStringLiteral("v"));
    // An attribute that is present but empty counts as found: the result is true and an empty
    // string, not the default "d". Only an absent attribute gives the default.
    EXPECT_TRUE(m_xml->GetAttribute(a, QStringLiteral("empty"), QStringLiteral("d"), out));
    EXPECT_EQ(out, QString());
    EXPECT_FALSE(m_xml->GetAttribute(a, QStringLiteral("none"), QStringLiteral("d"), out));
    EXPECT_EQ(out, QStringLiteral("d"));
    XMLNode* textNode = first->FirstChild();
    EXPECT_FALSE(m_xml->GetAttribute(textNode, QStringLiteral("name"), QStringLiteral("d"), out)); // not an element
    EXPECT_EQ(out, QStringLiteral("d"));

    // A chain of lookups through a missing node ends in the default.
    EXPECT_EQ(m_xml->FindChild(nullptr, QStringLiteral("k")), nullptr);
    EXPECT_EQ(m_xml->FindNextSibling(nullptr, QStringLiteral("k")), nullptr);
    EXPECT_FALSE(m_xml->GetAttribute(nullptr, QStringLiteral("x"), QStringLiteral("d"), out));
    EXPECT_EQ(out, QStringLiteral("d"));
    EXPECT_FALSE(m_xml->GetText(nullptr, QStringLiteral("t"), out));
    EXPECT_EQ(out, QStringLiteral("t"));
    EXPECT_EQ(m_xml->AddElement(nullptr, QStringLiteral("x")), nullptr);
    EXPECT_EQ(m_xml->AddText(nullptr, QStringLiteral("x")), nullptr);
    m_xml->SetAttribute(nullptr, QStringLiteral("x"), QStringLiteral("y"));
    // SetAttribute returns nothing, so these two calls only show that a null node and a text node
    // are tolerated.
    m_xml->SetAttribute(textNode, QStringLiteral("x"), QStringLiteral("y")); // not an element: nothing
}

TEST_F(XMLSettingsTest, NodesOfAnyKindMatchByTheirName)
{
    // Lookups by name match any node kind, as the library's own name lookups
    // did: here a text node whose text is "section".
    ASSERT_TRUE(Load(Write(QStringLiteral("a.xml"), "<r>section<section name=\"s\"/></r>")));
    // In tinyxml2 the value of a text node is its text, so the text "section" matches first, being
    // earlier in the document than the element. Code that needs an element must therefore check
    // ToElement on what it finds.
    XMLNode* found = m_xml->FindChild(m_xml->GetRoot(), QStringLiteral("section"));
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found->ToText(), nullptr);
    XMLNode* next = m_xml->FindNextSibling(found, QStringLiteral("section"));
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next->ToElement(), nullptr);
}

TEST_F(XMLSettingsTest, ByteOrderMarkIsWrittenBackOnlyWhenItWasThere)
{
    const QByteArray body("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile version=\"1\"/>\n");
    const QString withBom = Write(QStringLiteral("bom.xml"), "\xEF\xBB\xBF" + body);
    ASSERT_TRUE(Load(withBom));
    ASSERT_TRUE(m_xml->Save());
    EXPECT_EQ(Read(withBom), "\xEF\xBB\xBF" + body);

    // The same store instance loads this file after one with a mark. What it remembers about the
    // mark must be set anew by each load, or this file would gain three bytes.
    const QString without = Write(QStringLiteral("plain.xml"), body);
    ASSERT_TRUE(Load(without));
    ASSERT_TRUE(m_xml->Save());
    EXPECT_EQ(Read(without), body);
}

TEST_F(XMLSettingsTest, TextIsUtf8AndOldEightBitFilesStillRead)
{
    // UTF-8 as the declaration says, including characters beyond Latin-1.
    const QString value = QString::fromUtf8("C:\\Données\\Звонки\\通话 \xF0\x9F\x93\x9E");
    const QString path = m_dir.filePath(QStringLiteral("u.xml"));
    // The empty version is allowed here, and the path has no file behind it until Save.
    m_xml->AddText(m_xml->AddElement(m_xml->Create(path, QStringLiteral("r"), QString()), QStringLiteral("p")), value);
    ASSERT_TRUE(m_xml->Save());
    // Searching for the raw UTF-8 bytes shows that the characters are written as themselves and
    // not as numeric references.
    EXPECT_TRUE(Read(path).contains(value.toUtf8()));
    ASSERT_TRUE(Load(path));
    QString out;
    m_xml->GetText(m_xml->FindChild(m_xml->GetRoot(), QStringLiteral("p")), QString(), out);
    EXPECT_EQ(out, value);

    // Bytes that are not UTF-8 (an older tool's 8-bit text) are taken as Latin-1.
    for (const QByteArray& prefix : {QByteArray(), QByteArray("\xEF\xBB\xBF")}) {
        // The bytes E9, A7 and FF are é, § and ÿ in Latin-1, and they do not form valid UTF-8
        // here. The fallback applies although the declaration says UTF-8, and in the second pass
        // although a byte-order mark does too. The literal is split after \xE9 because the "e"
        // that follows is a hex digit and would be taken into the escape.
        ASSERT_TRUE(Load(Write(QStringLiteral("old.xml"),
                               prefix +
                                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r v=\"caf\xE9\"><p>Donn\xE9"
                                   "es \xA7 \xFF</p></r>")));
        m_xml->GetText(m_xml->FindChild(m_xml->GetRoot(), QStringLiteral("p")), QString(), out);
        EXPECT_EQ(out, QString::fromUtf8("Données § ÿ"));
        m_xml->GetAttribute(m_xml->GetRoot(), QStringLiteral("v"), QString(), out);
        EXPECT_EQ(out, QString::fromUtf8("café"));
    }
}

TEST_F(XMLSettingsTest, AValueThatStartsWithU_FEFFKeepsIt)
{
    // Found by fuzzing: the character is part of the value, not a byte-order
    // mark, in text, in attributes and in names alike.
    const QString zwnbsp = QString(QChar(0xFEFF));
    // EF BB BF is U+FEFF in UTF-8. It stands at the start of an attribute value, as the whole text
    // of <p>, and as a numeric reference in <t>. A conversion that drops a leading mark from every
    // string would lose it in each place.
    ASSERT_TRUE(
        Load(Write(QStringLiteral("feff.xml"), "<r v=\"\xEF\xBB\xBFv\"><p>\xEF\xBB\xBF<q/></p><t>&#xFEFF;x</t></r>")));
    QString out;
    m_xml->GetAttribute(m_xml->GetRoot(), QStringLiteral("v"), QString(), out);
    EXPECT_EQ(out, zwnbsp + u'v');
    XMLNode* p = m_xml->FindChild(m_xml->GetRoot(), QStringLiteral("p"));
    EXPECT_TRUE(m_xml->GetText(p, QString(), out));
    EXPECT_EQ(out, zwnbsp);
    // Text nodes match by their text, so the name passed in must keep the character as well, or
    // the comparison with the stored text fails.
    EXPECT_EQ(m_xml->FindChild(p, zwnbsp), p->FirstChild());
    m_xml->GetText(m_xml->FindChild(m_xml->GetRoot(), QStringLiteral("t")), QString(), out);
    EXPECT_EQ(out, zwnbsp + u'x');
}

TEST_F(XMLSettingsTest, ABareAmpersandReadsAsItselfAndIsWrittenEscaped)
{
    // The XML library copies the wrong bytes for a bare '&' (or an unknown
    // entity) that follows a reference in the same text: "R&amp;D & more"
    // read as "R&D ; more" (found by fuzzing).
    const struct {
        // In the third case &#65; gives A, the lone & stays, &#66; gives B, &#x43; gives C and the
        // last & stays: "A&BC&". References without digits or without the closing semicolon, such
        // as &#; and &#12, are kept as literal text too.
        QByteArray stored;
        QString read;
    } cases[] = {
        {"R&amp;D &amp; Calls & more", QStringLiteral("R&D & Calls & more")},
        {"&amp;x&foo;y", QStringLiteral("&x&foo;y")},
        {"&#65;&&#66;&#x43;&", QStringLiteral("A&BC&")},
        {"&lt;a&b&gt; &#; &#x; &#12", QStringLiteral("<a&b> &#; &#x; &#12")},
        {"Calls & more", QStringLiteral("Calls & more")},
    };
    for (const auto& c : cases) {
        // The same stored bytes go into an attribute and an element, so both are held to one
        // reading. The comment and the CDATA section contain a bare & as well, where it is
        // ordinary text and must not be escaped.
        const QString path =
            Write(QStringLiteral("amp.xml"),
                  "<r a=\"" + c.stored + "\"><p>" + c.stored + "</p><!-- a & b --><![CDATA[x & y]]></r>");
        ASSERT_TRUE(Load(path)) << c.stored.constData();
        QString text, attribute;
        m_xml->GetText(m_xml->FindChild(m_xml->GetRoot(), QStringLiteral("p")), QString(), text);
        m_xml->GetAttribute(m_xml->GetRoot(), QStringLiteral("a"), QString(), attribute);
        EXPECT_EQ(text, c.read) << c.stored.constData();
        EXPECT_EQ(attribute, c.read) << c.stored.constData();

        // Saved, the values come back the same; comments and CDATA as they were.
        ASSERT_TRUE(m_xml->Save());
        const QByteArray saved = Read(path);
        EXPECT_TRUE(saved.contains("<!-- a & b -->")) << saved.constData();
        EXPECT_TRUE(saved.contains("<![CDATA[x & y]]>")) << saved.constData();
        ASSERT_TRUE(Load(path));
        m_xml->GetText(m_xml->FindChild(m_xml->GetRoot(), QStringLiteral("p")), QString(), text);
        EXPECT_EQ(text, c.read) << c.stored.constData();
    }
}

TEST_F(XMLSettingsTest, ElementTextIsTrimmedAndCondensedAsTheFormatExpects)
{
    // Files written by hand or by an editor put values on lines of their own;
    // the format reads element text without its surrounding blanks and with
    // every run of blanks inside as one space. Attribute values stay as written.
    struct Case {
        const char* name;
        QByteArray element;
        const char* text; // null: no text, GetText gives the default
    };
    // In "runs of blanks inside" the outer blanks go, and the space, line break and three spaces
    // between "My" and "Calls/" become one space. In the last case the blanks before the comment
    // do not count as text, so the comment is the first child and GetText gives the default.
    const Case cases[] = {
        {"on one line", "<k>libbrand.so</k>", "libbrand.so"},
        {"on its own indented line", "<k>\n        libbrand.so\n    </k>", "libbrand.so"},
        {"tabs and CR LF", "<k>\r\n\t/opt/Kov Desktop/player\t\r\n</k>", "/opt/Kov Desktop/player"},
        {"runs of blanks inside", "<k>  /media/My \n   Calls/  </k>", "/media/My Calls/"},
        {"blanks only", "<k>  \n  </k>", nullptr},
        {"blanks around a comment", "<k>\n  <!-- c -->\n  text\n</k>", nullptr},
    };
    for (const Case& c : cases) {
        // The root attribute has blanks at both ends and a double blank inside. It is the
        // counter-check: condensing applied to attributes too would change it.
        ASSERT_TRUE(Load(Write(QStringLiteral("k.xml"), "<r v=\"  two  blanks \">\n    " + c.element + "\n</r>\n")))
            << c.name;
        QString text;
        EXPECT_EQ(m_xml->GetText(m_xml->FindChild(m_xml->GetRoot(), QStringLiteral("k")), QStringLiteral("dflt"), text),
                  c.text != nullptr)
            << c.name;
        EXPECT_EQ(text, c.text ? QString::fromUtf8(c.text) : QStringLiteral("dflt")) << c.name;
        m_xml->GetAttribute(m_xml->GetRoot(), QStringLiteral("v"), QString(), text);
        EXPECT_EQ(text, QStringLiteral("  two  blanks ")) << c.name;
    }
}

TEST_F(XMLSettingsTest, TheDeclarationNamesTheEncodingOfTheBytesWritten)
{
    // An 8-bit file, read as such, is written back as UTF-8: its declaration
    // must then say so, or a reader that follows it reads wrong names.
    const QByteArray latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n"
                              "<profile version=\"1\">\n    <owner>Jos\xE9 M\xFCller</owner>\n</profile>\n";
    const QString path = Write(QStringLiteral("player.xml"), latin1);
    ASSERT_TRUE(Load(path));
    XMLElement* owner = m_xml->FindChild(m_xml->GetRoot(), QStringLiteral("owner"))->ToElement();
    QString text;
    m_xml->GetText(owner, QString(), text);
    ASSERT_EQ(text, QString::fromUtf8("José Müller"));
    // Cyrillic letters have no place in ISO-8859-1, so once this value is added the old
    // declaration could not be true for any way of writing the file.
    m_xml->AddText(m_xml->AddElement(m_xml->GetRoot(), QStringLiteral("Path")),
                   QString::fromUtf8("/home/josé/Звонки/"));
    ASSERT_TRUE(m_xml->Save());

    const QByteArray saved = Read(path);
    // Only the encoding is replaced. The standalone attribute after it must survive.
    EXPECT_TRUE(saved.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"))
        << saved.constData();
    const QString asDeclared = kptest::DecodeAsDeclared(saved);
    EXPECT_TRUE(asDeclared.contains(QString::fromUtf8("<owner>José Müller</owner>"))) << qPrintable(asDeclared);
    EXPECT_TRUE(asDeclared.contains(QString::fromUtf8("<Path>/home/josé/Звонки/</Path>"))) << qPrintable(asDeclared);

    // Our own next look reads the same, and saving again changes nothing.
    ASSERT_TRUE(Load(path));
    m_xml->GetText(m_xml->FindChild(m_xml->GetRoot(), QStringLiteral("owner")), QString(), text);
    EXPECT_EQ(text, QString::fromUtf8("José Müller"));
    ASSERT_TRUE(m_xml->Save());
    EXPECT_EQ(Read(path), saved);

    // A declaration that already says UTF-8, in any spelling, is kept as written.
    for (const QByteArray& declaration :
         {QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\"?>"), QByteArray("<?xml version=\"1.0\"?>")}) {
        // A declaration without an encoding does not gain one, since UTF-8 is what XML assumes
        // there. The lower-case spelling is not normalised either, so the file comes back byte for
        // byte.
        const QByteArray file = declaration + "\n<r>caf\xC3\xA9</r>\n";
        const QString p = Write(QStringLiteral("u.xml"), file);
        ASSERT_TRUE(Load(p));
        ASSERT_TRUE(m_xml->Save());
        EXPECT_EQ(Read(p), file);
    }
}

TEST_F(XMLSettingsTest, FuzzFindingsAreRefusedOrSurviveRoundTrips)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        bool accepted;
    };
    // The é in the refused cases shows what is at stake. Bytes that are not UTF-8 make the next
    // load read the whole file as Latin-1, so a single bad reference would turn every é, stored as
    // C3 A9, into two wrong characters. The accepted case goes up to 10FFFF, the last Unicode code
    // point.
    const Case cases[] = {
        // Text and a stray end tag after the root: printed back, the text
        // alone ends the file, which then does not parse.
        {"text after the root", "<P/>=</o>", false},
        {"text before the root", "x<P/>", false},
        // References to code points that are not characters would become
        // bytes that are not UTF-8.
        {"surrogate reference", "<a v=\"\xC3\xA9\">&#xD800;</a>", false},
        {"reference beyond Unicode", "<a v=\"\xC3\xA9\">&#x110000;</a>", false},
        {"surrogate reference in an attribute", "<a v=\"&#xDFFF;\">\xC3\xA9</a>", false},
        {"characters by reference", "<a v=\"&#xE9;\">&#x10FFFF; &#233; &#x1F4DE;</a>", true},
        {"comments and declaration around the root", "<?xml version=\"1.0\"?><!--a--><r/><!--b-->", true},
    };
    for (const Case& c : cases) {
        const QString path = Write(QStringLiteral("f.xml"), c.bytes);
        EXPECT_EQ(Load(path), c.accepted) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(m_xml->GetRoot(), nullptr) << c.name;
            continue;
        }
        ASSERT_TRUE(m_xml->Save()) << c.name;
        const QByteArray first = Read(path);
        ASSERT_TRUE(Load(path)) << c.name;
        ASSERT_TRUE(m_xml->Save()) << c.name;
        // The two saves are compared with each other and not with the input, because the first
        // save may lay the file out differently or write references as characters.
        EXPECT_EQ(Read(path), first) << c.name;
    }

    // Non-ASCII text survives any number of load and save cycles.
    const QString path = Write(QStringLiteral("e.xml"), "<a v=\"\xC3\xA9\">caf\xC3\xA9 &#x1F4DE;</a>");
    // The first cycle reads the numeric reference from the hand-written file, and the later ones
    // read what Save wrote. Both must give the same character, whose UTF-8 bytes are F0 9F 93 9E.
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_TRUE(Load(path)) << cycle;
        QString value;
        m_xml->GetAttribute(m_xml->GetRoot(), QStringLiteral("v"), QString(), value);
        EXPECT_EQ(value, QString::fromUtf8("é")) << cycle;
        m_xml->GetText(m_xml->GetRoot(), QString(), value);
        EXPECT_EQ(value, QString::fromUtf8("café \xF0\x9F\x93\x9E")) << cycle;
        ASSERT_TRUE(m_xml->Save());
    }
}

TEST_F(XMLSettingsTest, MutatedFilesAreRefusedOrSurviveRoundTrips)
{
    // A small, repeatable fuzz run: settings files cut, doubled and spliced
    // with the fragments that broke the store before. Every file the store
    // accepts must save to one it accepts again, with the same text, and the
    // second save must write the same bytes as the first.
    const QByteArray seeds[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<profile version=\"1\">\n    <section name=\"settings\">\n"
        "        <Path>/home/ann/Calls/</Path>\n    </section>\n</profile>\n",
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!-- c -->\n<profile>\n"
        "  <section name=\"settings\">\n    <InstallLocation>\n      /opt/Kov Desktop/player\n"
        "    </InstallLocation>\n  </section>\n</profile>\n",
        "<r a=\"caf\xC3\xA9\"><k>x &amp; y</k><![CDATA[ <raw> ]]><e/></r>",
    };
    const QByteArray fragments[] = {"<",          ">",      "</o>",     "=",        "\"",    "&#xD800;",
                                    "&#x110000;", "&#233;", "&amp;",    "<!--",     "-->",   "<?xml version=\"1.0\"?>",
                                    "<![CDATA[",  "]]>",    "\xC3\xA9", "\xE9",     " ",     "\n",
                                    "<a/>",       "<b>",    "</b>",     "\t&#32; ", "&#x0;", "&lt;"};
    // Fixed: the same files at every run. KP_FUZZ_SEED and KP_FUZZ_ROUNDS
    // run other and longer series by hand.
    QRandomGenerator random(
        qEnvironmentVariableIsSet("KP_FUZZ_SEED") ? quint32(qEnvironmentVariableIntValue("KP_FUZZ_SEED")) : 15u);
    // In memory where the machine has such a folder: every save syncs the disk.
    const QTemporaryDir memory(QStringLiteral("/dev/shm/kp-fuzz-XXXXXX"));
    // If the folder under /dev/shm cannot be created, memory is not valid and the file goes to the
    // test's own folder: slower, with the same result.
    const QString path =
        (memory.isValid() ? QDir(memory.path()) : QDir(m_dir.path())).filePath(QStringLiteral("fuzz.xml"));
    const int rounds =
        qEnvironmentVariableIsSet("KP_FUZZ_ROUNDS") ? qEnvironmentVariableIntValue("KP_FUZZ_ROUNDS") : 1500;
    int accepted = 0;
    for (int round = 0; round < rounds; ++round) {
        QByteArray bytes = seeds[random.bounded(int(std::size(seeds)))];
        // One to three edits per file, since bounded(3) gives 0 to 2. The position may equal the
        // size, so fragments can also land after the last byte, where text after the root is made.
        for (int edits = 1 + random.bounded(3); edits > 0; --edits) {
            const int at = random.bounded(int(bytes.size()) + 1);
            switch (random.bounded(3)) {
            case 0:
                bytes.insert(at, fragments[random.bounded(int(std::size(fragments)))]);
                break;
            case 1:
                // Cuts 0 to 7 bytes, fewer if the end comes first.
                bytes.remove(at, random.bounded(8));
                break;
            default:
                // Copies up to 11 bytes from one place in the file to another, which doubles tags
                // or splits them and can break a multi-byte character.
                bytes.insert(at, bytes.mid(random.bounded(int(bytes.size()) + 1), random.bounded(12)));
                break;
            }
        }
        // Percent-encoding keeps control and non-ASCII bytes readable in a failure message, while
        // the listed markup characters stay as they are. The input can be rebuilt from the
        // message.
        const std::string label = "input: " + bytes.toPercentEncoding(" <>/=\"!?-[]&;#").toStdString();
        QFile input(path);
        // The Write helper puts files in m_dir, but this path may lie elsewhere, so the file is
        // written directly. It is closed before Load so that no bytes remain in the buffer.
        ASSERT_TRUE(input.open(QIODevice::WriteOnly | QIODevice::Truncate));
        input.write(bytes);
        input.close();
        // Refusing a file is a valid outcome. The checks below bind the store only to what it
        // accepts.
        if (!Load(path))
            continue;
        ++accepted;
        ASSERT_TRUE(m_xml->Save()) << label;
        const QByteArray first = Read(path);
        // Stateless makes a sequence cut off at the end an error, instead of being held back for a
        // next call.
        QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // decode returns a lazy object, and the conversion runs when it is assigned to a QString.
        // Without this variable hasError would be asked before any byte was decoded.
        const QString decoded = strict.decode(first);
        EXPECT_FALSE(strict.hasError()) << label << "\nwrote bytes that are not UTF-8";
        ASSERT_TRUE(Load(path)) << label << "\nsaved: " << first.constData();
        ASSERT_TRUE(m_xml->Save()) << label;
        ASSERT_EQ(Read(path), first) << label;
    }
    // With the default 1500 rounds more than 150 files must load. Otherwise the loop could pass by
    // skipping nearly everything.
    EXPECT_GT(accepted, rounds / 10); // the mutations are not all refused
}

TEST_F(XMLSettingsTest, LongNamesValuesAndPathsWork)
{
    // Eight nested folders of 60 letters and a slash add 488 characters, so the path exceeds 300
    // wherever the temporary folder lies, while each single name stays short enough for common
    // file systems.
    QString folder = m_dir.path();
    for (int i = 0; i < 8; ++i)
        folder += u'/' + QString(60, QChar(u'a' + i));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/config.xml");
    ASSERT_GT(path.size(), 300);
    // The 401-character name serves as both element and attribute name, and the value as both text
    // and attribute, so a length limit in any of these four places would show as a difference.
    const QString name = QStringLiteral("k") + QString(400, u'n');
    const QString value = QString(5000, u'v');

    XMLElement* root = m_xml->Create(path, QStringLiteral("profile"), QStringLiteral("1"));
    XMLElement* element = m_xml->AddElement(root, name);
    m_xml->SetAttribute(element, name, value);
    m_xml->AddText(element, value);
    ASSERT_TRUE(m_xml->Save());

    ASSERT_TRUE(Load(path));
    QString out;
    XMLNode* found = m_xml->FindChild(m_xml->GetRoot(), name);
    EXPECT_TRUE(m_xml->GetText(found, QString(), out));
    EXPECT_EQ(out, value);
    EXPECT_TRUE(m_xml->GetAttribute(found, name, QString(), out));
    EXPECT_EQ(out, value);
}

TEST_F(XMLSettingsTest, SaveFailsCleanly)
{
    EXPECT_FALSE(m_xml->Save()); // no document

    // The folder is a file.
    const QString notAFolder = Write(QStringLiteral("file"), "x");
    // The parent of this path is a regular file, so Save has nowhere to write. Create does not
    // touch the disk, so the failure appears only at Save, and the file in the way must keep its
    // content.
    m_xml->Create(notAFolder + QStringLiteral("/config.xml"), QStringLiteral("r"), QStringLiteral("1"));
    EXPECT_FALSE(m_xml->Save());
    EXPECT_EQ(Read(notAFolder), QByteArray("x"));

    // A missing folder is not created.
    m_xml->Create(m_dir.filePath(QStringLiteral("missing/config.xml")), QStringLiteral("r"), QStringLiteral("1"));
    EXPECT_FALSE(m_xml->Save());
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("missing"))));
}

TEST_F(XMLSettingsTest, InstanceIsFreshAfterDestroy)
{
    ASSERT_TRUE(Load(Write(QStringLiteral("a.xml"), "<r/>")));
    // From here until GetInstance is called again m_xml points to a destroyed object and must not
    // be used. TearDown later destroys the new instance.
    CKDXMLSettings::DestroyInstance();
    CKDXMLSettings::DestroyInstance(); // none: nothing happens
    m_xml = CKDXMLSettings::GetInstance();
    ASSERT_NE(m_xml, nullptr);
    EXPECT_EQ(m_xml->GetRoot(), nullptr);
    EXPECT_EQ(m_xml->GetPath(), QString());
}

} // namespace
