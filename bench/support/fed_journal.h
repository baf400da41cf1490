#pragma once
// A page's journal fed by its document, as the program keeps one for a page opened from its
// file: the base names the file (and copies its text only when small, as makeBase decides),
// the page equals its file, and every edit of the document goes into the journal for as
// long as this lives. A write that fails shows in the journal file, which the bench reads.
#include "files/core/fileidentity.h"
#include "recovery/core/pagejournal.h"
#include "text/document.h"

struct FedJournal {
    // `fileText`: the file's bytes as the page holds them. `compacts`: the journal may
    // checkpoint the document's text once it outgrows twice the page (as the program's do).
    FedJournal(recovery::Writer& writer, const QString& name, text::Document& page, const FileIdentity& file,
               const QByteArray& fileText, bool compacts = false)
        : doc(page), journal(writer, name, [&page] { return page.bytes(0, page.byteLength()); }) {
        if (compacts) journal.setDocument(&doc);
        journal.setBase(recovery::makeBase(file, fileText), true);
        doc.addListener(&journal);
    }
    ~FedJournal() { doc.removeListener(&journal); }
    FedJournal(const FedJournal&) = delete;
    FedJournal& operator=(const FedJournal&) = delete;

    text::Document& doc;
    recovery::PageJournal journal;
};
