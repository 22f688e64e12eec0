#pragma once
// The program's XML store: one process-wide XML document at a time, loaded
// from and saved back to one file. Nodes are the XML library's own; names,
// values and text cross into it as UTF-8 (what the declaration says).
//
// Reading is forgiving: a file whose bytes are not valid UTF-8 (written by an
// older tool in an 8-bit code) is read with every byte taken as Latin-1, and
// element text is read without the blanks around it, each run of blanks
// inside as one space, as these files have always been read. A document that
// could not be written back as read (text outside the root element, a
// reference to a code point that is not a character) is refused as
// malformed. Files are always written as UTF-8, and a declaration naming
// another encoding is made to say UTF-8.
// Saving is crash-safe: the new text goes to a temporary file in the same
// folder that is then renamed over the old one, so the file on disk is always
// either the old or the new one, never a truncated mix.

#include <QString>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
class XMLNode;
class XMLText;
} // namespace tinyxml2

class CKDXMLSettings {
public:
    static CKDXMLSettings* GetInstance();
    static void DestroyInstance();
    virtual ~CKDXMLSettings();
    CKDXMLSettings(const CKDXMLSettings&) = delete;
    CKDXMLSettings& operator=(const CKDXMLSettings&) = delete;

    // Replaces the current document with the file's. True when the file was
    // read and has a root element; then `rootName` is its name and `version`
    // its "version" attribute (empty when missing).
    bool Load(const QString& path, QString& rootName, QString& version);
    // Replaces the current document with a new one in memory: the declaration
    // and a root element carrying the "version" attribute. Writes nothing.
    tinyxml2::XMLElement* Create(const QString& path, const QString& rootName, const QString& version);
    // Writes the current document to the file it was loaded or created for.
    bool Save();

    // The first element of the document, or null.
    tinyxml2::XMLElement* GetRoot() const;
    // The first child (of any kind) whose name equals `name`, or null.
    tinyxml2::XMLNode* FindChild(tinyxml2::XMLNode* node, const QString& name) const;
    // The next sibling after `node` whose name equals `name`, or null.
    tinyxml2::XMLNode* FindNextSibling(tinyxml2::XMLNode* node, const QString& name) const;
    // `value` becomes the attribute of the element, else `defaultValue`.
    bool GetAttribute(const tinyxml2::XMLNode* node, const QString& name, const QString& defaultValue,
                      QString& value) const;
    // `text` becomes the node's first child when that is text, else `defaultText`.
    bool GetText(const tinyxml2::XMLNode* node, const QString& defaultText, QString& text) const;

    // Appends to `parent`; null when `parent` is null.
    tinyxml2::XMLElement* AddElement(tinyxml2::XMLNode* parent, const QString& name);
    tinyxml2::XMLText* AddText(tinyxml2::XMLNode* parent, const QString& text);
    // Sets (creates or replaces) an attribute when `node` is an element.
    void SetAttribute(tinyxml2::XMLNode* node, const QString& name, const QString& value);

    QString GetPath() const { return m_strPath; }

private:
    CKDXMLSettings() = default;

    static CKDXMLSettings* s_instance;
    tinyxml2::XMLDocument* m_pDocument = nullptr;
    QString m_strPath;
};
