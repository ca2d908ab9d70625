/*
 * Keeps every entry of the table compactly in memory, one Row per Index value, kept in ascending
 * Index order. The send-rights flag and the four free texts of an entry are written as
 * variable-length bytes into 1 MiB blocks that are only appended to. A text of four or more bytes
 * may instead be written as a reference to an equal text stored earlier, which is found through a
 * hash table of recent places. Categories are interned to small ids. An Index is found through a
 * direct Index-to-slot map while the Index values are dense enough, else by binary search over the
 * rows.
 */
#include "listview/EntryStore.h"

#include <algorithm>
#include <cstring>

namespace mv {

using engine::Entry;
using engine::Field;
using engine::RawEntry;

namespace {

// Blocks have this size unless one record alone needs more, in which case its block is sized to
// that record.
constexpr size_t kBlockSize = size_t(1) << 20;

// Texts of at least this many bytes are looked for among those stored before.
constexpr size_t kShareFrom = 4;
// Hash slots for finding an earlier equal text: each holds a place plus one, so 0 means empty; a
// newer text with the same hash overwrites the slot, so only the last one can be shared.
constexpr size_t kRecentSlots = size_t(1) << 16;
// A place in the blocks: the block number above 20 bits of offset (texts that can be referred to
// start in the first mebibyte of their block, as every record but an oversized one does).
constexpr int kOffsetBits = 20;

// The byte count writeNumber uses for n, seven bits per byte: 127 takes 1 byte, 128 takes 2 and
// 2^21 takes 4.
size_t numberSize(quint64 n) {
    size_t s = 1;
    while (n >= 0x80) n >>= 7, ++s;
    return s;
}

// Writes the low seven bits first and sets the high bit on every byte but the last: 300 becomes
// 0xAC 0x02.
char* writeNumber(char* p, quint64 n) {
    while (n >= 0x80) {
        *p++ = char(0x80 | (n & 0x7f));
        n >>= 7;
    }
    *p++ = char(n);
    return p;
}

// Reverses writeNumber, gathering seven bits per byte until it reaches a byte without the high
// bit.
const char* readNumber(const char* p, quint64& n) {
    n = 0;
    int shift = 0;
    for (;;) {
        const auto b = quint8(*p++);
        n |= quint64(b & 0x7f) << shift;
        if (!(b & 0x80)) break;
        shift += 7;
    }
    return p;
}

char* writeText(char* p, std::string_view s) {
    // A low bit of 0 marks a length whose bytes follow; readText takes a low bit of 1 as a
    // reference to a place instead.
    p = writeNumber(p, quint64(s.size()) << 1);
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

std::string_view view(const QByteArray& b) {
    return std::string_view(b.constData(), size_t(b.size()));
}

QString fromBytes(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

}  // namespace

EntryStore::EntryStore() = default;
EntryStore::~EntryStore() = default;

void EntryStore::clear() {
    // Swapping with empty containers frees their capacity, which a plain clear() would keep.
    std::vector<Row>().swap(rows_);
    std::vector<std::unique_ptr<char[]>>().swap(blocks_);
    std::vector<size_t>().swap(blockSizes_);
    used_ = 0;
    textBytes_ = 0;
    std::vector<QString>().swap(categories_);
    std::vector<std::unique_ptr<std::string>>().swap(categoryBytes_);
    std::unordered_map<std::string_view, quint32>().swap(categoryIds_);
    std::vector<qint32>().swap(map_);
    std::vector<quint64>().swap(recent_);
    mapBase_ = 0;
    // An empty store starts with the direct map on; place turns it off if the Index values turn
    // out sparse.
    mapped_ = true;
}

void EntryStore::reserve(size_t entries) {
    rows_.reserve(entries);
    // Leaves room for a quarter more map entries than rows, as gaps in the Index values make the
    // map longer than the row list.
    if (mapped_) map_.reserve(entries + entries / 4);
}

quint32 EntryStore::intern(std::string_view category) {
    const auto it = categoryIds_.find(category);
    if (it != categoryIds_.end()) return it->second;
    const auto id = quint32(categories_.size());
    // Each category's bytes live in their own heap string, so the string_view keys of categoryIds_
    // stay valid when categoryBytes_ grows.
    categoryBytes_.push_back(std::make_unique<std::string>(category));
    categories_.push_back(fromBytes(category));
    categoryIds_.emplace(std::string_view(*categoryBytes_.back()), id);
    return id;
}

quint64 EntryStore::store(std::string_view item, std::string_view comments, std::string_view name,
                          std::string_view salutation, bool sendRights) {
    // The worst-case size is the flag byte plus every text written in full; a shared reference
    // only shortens the record, so the record always fits the space checked here.
    size_t need = 1;
    for (std::string_view s : {item, comments, name, salutation}) need += numberSize(quint64(s.size()) << 1) + s.size();
    if (blocks_.empty() || used_ + need > blockSizes_.back()) {
        const size_t size = std::max(kBlockSize, need);
        blocks_.push_back(std::make_unique<char[]>(size));
        blockSizes_.push_back(size);
        used_ = 0;
    }
    // The recent-text table is allocated on first use.
    if (recent_.empty()) recent_.assign(kRecentSlots, 0);
    const size_t block = blocks_.size() - 1;
    char* const start = blocks_.back().get() + used_;
    char* p = start;
    *p++ = sendRights ? 1 : 0;
    p = writeText(p, item);  // addresses are seldom repeated
    for (std::string_view s : {comments, name, salutation}) p = writeShared(p, s, block, blocks_.back().get());
    // The record's place in the form Row keeps: the block number above a 32-bit offset, unlike the
    // 20-bit offset of shareable places.
    const quint64 at = (quint64(block) << 32) | quint64(used_);
    const auto written = size_t(p - start);
    used_ += written;
    textBytes_ += written;
    return at;
}

// A text as a reference to an equal one stored before when that is shorter, else its bytes.
char* EntryStore::writeShared(char* p, std::string_view s, size_t block, const char* blockStart) {
    if (s.size() < kShareFrom) return writeText(p, s);
    // The table is indexed by the text's hash masked to 65536 slots.
    quint64& slot = recent_[std::hash<std::string_view>{}(s) & (kRecentSlots - 1)];
    if (slot != 0) {
        std::string_view prior;
        const quint64 place = slot - 1;
        readText(blocks_[size_t(place >> kOffsetBits)].get() + (place & ((1u << kOffsetBits) - 1)), prior);
        // Example: block 0, offset 100 gives place 100 and reference 201, which takes 2 bytes,
        // while a five-byte text takes 6 bytes written in full, so the reference wins. In block 2
        // the place is 2^21+100 and its reference takes 4 bytes, which is still shorter than the 5
        // bytes of a four-byte text.
        const quint64 ref = (place << 1) | 1;
        // The earlier text is compared byte for byte, since different texts can land in the same
        // slot.
        if (prior == s && numberSize(ref) < numberSize(quint64(s.size()) << 1) + s.size())
            return writeNumber(p, ref);
    }
    const auto offset = size_t(p - blockStart);
    // Only texts that start below 2^20 in their block are recorded, as a place keeps 20 bits of
    // offset. The slot always points to a copy written in full, so a reference never leads to
    // another reference and readText follows at most one.
    if (offset < (size_t(1) << kOffsetBits)) slot = ((quint64(block) << kOffsetBits) | offset) + 1;
    return writeText(p, s);
}

const char* EntryStore::readText(const char* p, std::string_view& out) const {
    quint64 n = 0;
    p = readNumber(p, n);
    if (n & 1) {
        const quint64 place = n >> 1;
        const char* q = blocks_[size_t(place >> kOffsetBits)].get() + (place & ((1u << kOffsetBits) - 1));
        q = readNumber(q, n);
        // The bytes stay in the earlier record; the returned pointer moves only past the reference
        // number.
        out = std::string_view(q, size_t(n >> 1));
        return p;
    }
    out = std::string_view(p, size_t(n >> 1));
    return p + (n >> 1);
}

EntryStore::Texts EntryStore::texts(const Row& r) const {
    // The record holds the flag byte, then item, comments, name and salutation in that order.
    const char* p = blocks_[size_t(r.texts >> 32)].get() + (r.texts & 0xffffffffu);
    Texts t;
    t.sendRights = *p++ != 0;
    p = readText(p, t.item);
    p = readText(p, t.comments);
    p = readText(p, t.name);
    readText(p, t.salutation);
    return t;
}

void EntryStore::put(const RawEntry& e) {
    Row row{e.index, store(e.item, e.comments, e.name, e.salutation, e.sendRights), intern(e.category),
            e.bounces};
    place(row);
}

void EntryStore::put(const Entry& e) {
    const QByteArray item = e.Item.toUtf8(), category = e.Category.toUtf8(), comments = e.Comments.toUtf8(),
                     name = e.Name.toUtf8(), salutation = e.Salutation.toUtf8();
    Row row{e.Index, store(view(item), view(comments), view(name), view(salutation), e.SendRights),
            intern(view(category)), e.Bounces};
    place(row);
}

// A replaced entry's old texts stay unused in their block: edits are few next to the entries.
void EntryStore::place(Row row) {
    // Index values arriving in ascending order are appended, and the map grows to cover the new
    // Index, filling any gap with -1.
    if (rows_.empty() || row.index > rows_.back().index) {
        rows_.push_back(row);
        if (!mapped_) return;
        if (map_.empty()) mapBase_ = row.index;
        const qint64 at = row.index - mapBase_;
        // Example: with 10 rows, an Index more than 4136 past the map's base turns the map off
        // until rebuildMap turns it on again.
        if (at > 4 * qint64(rows_.size()) + 4096) {
            // Index values too far apart for a map: searched instead.
            mapped_ = false;
            std::vector<qint32>().swap(map_);
            return;
        }
        map_.resize(size_t(at) + 1, -1);
        map_.back() = qint32(rows_.size() - 1);
        return;
    }
    // An Index already stored is overwritten in its own slot.
    const int slot = slotOf(row.index);
    if (slot >= 0) {
        rows_[size_t(slot)] = row;
        return;
    }
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), row.index,
                                     [](const Row& r, qint64 i) { return r.index < i; });
    // A lower Index goes into its sorted place and shifts every later slot, so the map is rebuilt;
    // mapping may come back on if the Index values are dense again.
    rows_.insert(it, row);
    rebuildMap();
}

void EntryStore::rebuildMap() {
    std::vector<qint32>().swap(map_);
    mapBase_ = rows_.empty() ? 0 : rows_.front().index;
    const qint64 span = rows_.empty() ? 0 : rows_.back().index - mapBase_ + 1;
    // The same density rule as place: the map may span at most four times the rows plus 4096
    // entries.
    mapped_ = span <= 4 * qint64(rows_.size()) + 4096;
    if (!mapped_ || rows_.empty()) return;
    map_.assign(size_t(span), -1);
    for (size_t s = 0; s < rows_.size(); ++s) map_[size_t(rows_[s].index - mapBase_)] = qint32(s);
}

int EntryStore::slotOf(qint64 index) const {
    if (rows_.empty()) return -1;
    if (mapped_) {
        const qint64 at = index - mapBase_;
        // -1 means the Index lies outside the map or falls in a gap.
        return at >= 0 && at < qint64(map_.size()) ? map_[size_t(at)] : -1;
    }
    const auto it = std::lower_bound(rows_.begin(), rows_.end(), index,
                                     [](const Row& r, qint64 i) { return r.index < i; });
    return it != rows_.end() && it->index == index ? int(it - rows_.begin()) : -1;
}

Entry EntryStore::entry(int slot) const {
    const Row& r = rows_[size_t(slot)];
    const Texts t = texts(r);
    Entry e;
    e.Index = r.index;
    e.Item = fromBytes(t.item);
    e.Category = categories_[r.category];
    e.Bounces = r.bounces;
    e.Comments = fromBytes(t.comments);
    e.Name = fromBytes(t.name);
    e.Salutation = fromBytes(t.salutation);
    e.SendRights = t.sendRights;
    return e;
}

bool EntryStore::sendRights(int slot) const {
    const Row& r = rows_[size_t(slot)];
    // The flag is the record's first byte, read without decoding any text.
    return blocks_[size_t(r.texts >> 32)][r.texts & 0xffffffffu] != 0;
}

std::string_view EntryStore::bytes(int slot, Field f) const {
    const Row& r = rows_[size_t(slot)];
    if (f == Field::Category) {
        return std::string_view(*categoryBytes_[r.category]);
    }
    // The texts up to the one asked for (an address is the first: one read).
    int wanted;
    switch (f) {
        case Field::Item:
            wanted = 0;
            break;
        case Field::Comments:
            wanted = 1;
            break;
        case Field::Name:
            wanted = 2;
            break;
        case Field::Salutation:
            wanted = 3;
            break;
        default:
            // Index, Bounces and SendRights have no stored bytes; text() answers them from the
            // Row.
            return {};
    }
    const char* p = blocks_[size_t(r.texts >> 32)].get() + (r.texts & 0xffffffffu) + 1;
    std::string_view out;
    // Each earlier text is decoded only to step past it; a reference costs only its own number.
    for (int i = 0; i <= wanted; ++i) p = readText(p, out);
    return out;
}

QString EntryStore::text(int slot, Field f) const {
    const Row& r = rows_[size_t(slot)];
    switch (f) {
        case Field::Index:
            return QString::number(r.index);
        case Field::Category:
            return categories_[r.category];
        case Field::Bounces:
            return QString::number(r.bounces);
        case Field::SendRights:
            return sendRights(slot) ? QStringLiteral("1") : QStringLiteral("0");
        default:
            return fromBytes(bytes(slot, f));
    }
}

size_t EntryStore::memoryBytes() const {
    size_t blocks = 0;
    for (size_t s : blockSizes_) blocks += s;
    // Counts the capacity of the rows and the map and the full size of every block, used or not.
    return rows_.capacity() * sizeof(Row) + blocks + map_.capacity() * sizeof(qint32);
}

}  // namespace mv
