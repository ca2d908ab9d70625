#pragma once
// Every entry of the table held in memory for the cached loading mode, compactly: per entry a
// fixed record (Index, category number, bounce count and where its texts start), the categories
// held once each, and the other texts as UTF-8 in large shared blocks. A comment, name or
// salutation equal to one stored shortly before (import notes, common first names) is held once
// and referred to. A million entries take well under a hundred bytes each instead of five
// strings' worth of allocations.
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/engine/EntryScan.h"
#include "platform/engine/EntryTable.h"

namespace mv {

class EntryStore {
public:
    EntryStore();
    ~EntryStore();
    EntryStore(const EntryStore&) = delete;
    EntryStore& operator=(const EntryStore&) = delete;

    // Forgets every entry and gives the memory back.
    void clear();
    // Makes room for about this many entries at once (growing a long list step by step would
    // copy it each time, in one piece).
    void reserve(size_t entries);
    size_t size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // The highest Index held (0 when empty).
    qint64 lastIndex() const { return rows_.empty() ? 0 : rows_.back().index; }

    // Adds an entry, or replaces the one with its Index.
    void put(const engine::RawEntry& e);
    void put(const engine::Entry& e);

    // The slot of an Index (slots follow ascending Index), -1 when not held.
    int slotOf(qint64 index) const;
    qint64 indexAt(int slot) const { return rows_[size_t(slot)].index; }

    engine::Entry entry(int slot) const;
    // One field as the grid shows it: text, number (Bounces, Index) or flag (SendRights).
    QString text(int slot, engine::Field f) const;
    int bounces(int slot) const { return rows_[size_t(slot)].bounces; }
    bool sendRights(int slot) const;
    // The stored bytes of a text field (Item, Category, Comments, Name, Salutation).
    std::string_view bytes(int slot, engine::Field f) const;

    // Categories are numbered as they first appear; letter case is kept as stored.
    quint32 categoryId(int slot) const { return rows_[size_t(slot)].category; }
    const QString& category(quint32 id) const { return categories_[id]; }
    size_t categoryCount() const { return categories_.size(); }

    // Bytes held (records, texts, the Index map), for the benchmark's account.
    size_t memoryBytes() const;

private:
    struct Row {
        qint64 index;
        quint64 texts;  // position of the entry's text record in the blocks
        quint32 category;
        qint32 bounces;
    };
    struct Texts {
        std::string_view item, comments, name, salutation;
        bool sendRights;
    };

    quint32 intern(std::string_view category);
    quint64 store(std::string_view item, std::string_view comments, std::string_view name,
                  std::string_view salutation, bool sendRights);
    Texts texts(const Row& r) const;
    void place(Row row);
    void rebuildMap();

    std::vector<Row> rows_;
    // Text records: a flag byte, then item, comments, name and salutation, each as a number (7
    // bits a byte): twice its length and its bytes, or twice the place of an equal text stored
    // before, plus one. A record never spans two blocks.
    const char* readText(const char* p, std::string_view& out) const;
    char* writeShared(char* p, std::string_view s, size_t block, const char* blockStart);
    std::vector<std::unique_ptr<char[]>> blocks_;
    std::vector<size_t> blockSizes_;
    size_t used_ = 0;  // bytes used in the last block
    // The place (plus one) of a text recently stored, by a hash of its bytes: fixed in size, so
    // that sharing costs nothing however many distinct texts there are.
    std::vector<quint64> recent_;
    size_t textBytes_ = 0;
    // Categories: each distinct stored text once.
    std::vector<QString> categories_;
    std::vector<std::unique_ptr<std::string>> categoryBytes_;
    std::unordered_map<std::string_view, quint32> categoryIds_;
    // Slot of each Index from mapBase_ on (-1: none), while Index values are dense enough; empty
    // otherwise (then a binary search).
    std::vector<qint32> map_;
    qint64 mapBase_ = 0;
    bool mapped_ = true;
};

}  // namespace mv
