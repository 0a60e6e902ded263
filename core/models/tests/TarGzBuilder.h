// Writes tar.gz archives entry by entry with libarchive, hostile ones included (links, FIFOs, names
// with "..", sizes that a sparse entry claims), for the installer's tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::test {

class TarGzBuilder {
public:
    explicit TarGzBuilder(const QString& path) : a_(archive_write_new()) {
        archive_write_set_format_pax(a_);
        archive_write_add_filter_gzip(a_);
        ok_ = archive_write_open_filename(a_, QFile::encodeName(path).constData()) == ARCHIVE_OK;
    }
    ~TarGzBuilder() {
        if (a_) close();
    }

    TarGzBuilder& file(const QByteArray& name, const QByteArray& content) {
        Entry e(name, AE_IFREG, 0644);
        archive_entry_set_size(e.get(), content.size());
        header(e.get());
        if (!content.isEmpty())
            ok_ = ok_ && archive_write_data(a_, content.constData(), static_cast<size_t>(content.size())) ==
                             content.size();
        return *this;
    }
    TarGzBuilder& folder(const QByteArray& name) {
        Entry e(name, AE_IFDIR, 0755);
        header(e.get());
        return *this;
    }
    TarGzBuilder& symlink(const QByteArray& name, const QByteArray& target) {
        Entry e(name, AE_IFLNK, 0777);
        archive_entry_set_symlink(e.get(), target.constData());
        header(e.get());
        return *this;
    }
    TarGzBuilder& hardlink(const QByteArray& name, const QByteArray& target) {
        Entry e(name, AE_IFREG, 0644);
        archive_entry_set_hardlink(e.get(), target.constData());
        header(e.get());
        return *this;
    }
    TarGzBuilder& fifo(const QByteArray& name) {
        Entry e(name, AE_IFIFO, 0644);
        header(e.get());
        return *this;
    }
    // A file of `size` bytes that holds only `data` at its start: the rest is a hole, so the archive
    // stays small whatever size it claims.
    TarGzBuilder& sparse(const QByteArray& name, qint64 size, const QByteArray& data) {
        Entry e(name, AE_IFREG, 0644);
        archive_entry_set_size(e.get(), size);
        archive_entry_sparse_add_entry(e.get(), 0, data.size());
        header(e.get());
        ok_ =
            ok_ && archive_write_data(a_, data.constData(), static_cast<size_t>(data.size())) == data.size();
        return *this;
    }

    // True when every entry was written.
    bool close() {
        ok_ = archive_write_close(a_) == ARCHIVE_OK && ok_;
        archive_write_free(a_);
        a_ = nullptr;
        return ok_;
    }

private:
    struct Entry {
        Entry(const QByteArray& name, unsigned type, int mode) : entry(archive_entry_new()) {
            archive_entry_set_pathname(entry, name.constData());
            archive_entry_set_filetype(entry, type);
            archive_entry_set_perm(entry, mode);
            archive_entry_set_mtime(entry, 1700000000, 0);
        }
        ~Entry() { archive_entry_free(entry); }
        archive_entry* get() const { return entry; }
        archive_entry* entry;
    };

    void header(archive_entry* e) { ok_ = ok_ && archive_write_header(a_, e) == ARCHIVE_OK; }

    archive* a_;
    bool ok_ = false;
};

} // namespace quorvel::test
