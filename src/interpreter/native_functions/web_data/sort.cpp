// External sort of JSON Lines files by key fields: sorted chunks bounded by
// the memory budget, spilled to a private work directory and merged in
// passes of bounded width. The destination only appears by the final link.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <queue>

#include "builtins/json.hpp"
#include "interpreter/native_functions/web_data/web_data.hpp"
#include "interpreter/native_functions/web_data/bounded.hpp"

namespace zorv {
namespace {

// Caps a single record wherever one is read, and in write_sorted_chunks also the source file as a
// whole. The runs of a merge are opened without a total limit, so there only this cap per record
// applies.
constexpr uint64_t kRecordMax = static_cast<uint64_t>(kWebDataByteLimitMax);
// Upper bound on the runs merged at once, and so on the input files a merge holds open together.
constexpr size_t kFanInMax = 32;

// Removes the work directory with all it holds when the call ends.
struct WorkDirectory {
    std::string path;
    ~WorkDirectory() {
        std::error_code ignored;
        // The error is swallowed because a destructor has no way to return it; the sort's own
        // result stands even if some files stay behind.
        std::filesystem::remove_all(path, ignored);
    }
    std::string file(std::string_view name) const { return path + "/" + std::string(name); }
};

// Works on the text alone: "out/a.jsonl" gives "out", "/a.jsonl" gives "/", and a bare "a.jsonl"
// gives ".". The work directory is made there because a hard link cannot cross file systems, and
// the result is published by one.
std::string parent_directory(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// The key texts of a record joined so that bytewise order of the joined
// form is field-by-field order of the texts: a NUL inside a text becomes
// NUL 1, and each text ends with NUL NUL.
Status<std::string> append_sort_key(std::string& key, std::string_view record,
                                    const std::vector<std::string>& fields) {
    // Parsing comes before the fields are looked at, so a record that is not valid JSON fails the
    // sort even when there are no key fields.
    auto value = parse_json_document(record);
    if (!value) return fail(std::move(value).error());
    for (const std::string& field : fields) {
        // The text stays empty when the record is not an object or lacks the field, so such
        // records sort first on that field, level with those holding an empty string.
        std::string text;
        if (value->is(ValueTag::Dict)) {
            if (const Value* member = value->dict().find(field)) {
                if (member->is(ValueTag::Str)) {
                    text = member->text();
                } else {
                    // Other values are compared by their JSON text, not by magnitude: the number
                    // 10 comes before 9 because "1" is below "9".
                    auto json = value_to_json_string(*member);
                    if (!json) return fail(std::move(json).error());
                    text = std::move(json).value();
                }
            }
        }
        // Take the texts "a" and "ab": they become a 0 0 and a b 0 0, and the second byte puts "a"
        // first. The text "a" followed by a NUL becomes a 0 1 0 0, which falls after a 0 0. The
        // end mark is therefore below any continuation, and a later field counts only when the
        // earlier ones are equal.
        for (char c : text) {
            key.push_back(c);
            if (c == '\0') key.push_back('\1');
        }
        key.append(2, '\0');
    }
    return Unit{};
}

Result<FileDescriptor, std::string> create_work_file(const std::string& path) {
    // Mode 0600 matters beyond the work directory: the finished file is linked to the destination
    // as the same inode, so it keeps these permissions. O_NOFOLLOW makes the open fail if the last
    // path component is a symbolic link.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(io_error_text(errno));
    return FileDescriptor(fd);
}

// One chunk of work records: texts and keys in two arenas.
struct Chunk {
    struct Entry {
        size_t text_at, text_size, key_at, key_size;
    };
    std::string texts;
    std::string keys;
    std::vector<Entry> entries;

    std::string_view text(const Entry& e) const { return {texts.data() + e.text_at, e.text_size}; }
    std::string_view key(const Entry& e) const { return {keys.data() + e.key_at, e.key_size}; }
    void clear() {
        texts.clear();
        keys.clear();
        entries.clear();
    }
};

// Sorting moves only the small entries; the record bytes stay where they are in the arena and are
// written out in entry order.
Status<std::string> write_chunk(Chunk& chunk, const std::string& path) {
    std::stable_sort(chunk.entries.begin(), chunk.entries.end(),
                     [&](const Chunk::Entry& a, const Chunk::Entry& b) { return chunk.key(a) < chunk.key(b); });
    auto file = create_work_file(path);
    if (!file) return fail(std::move(file).error());
    // UINT64_MAX leaves the writer without a practical cap, since the input was already bounded
    // when it was read.
    CappedWriter writer(file->get(), UINT64_MAX);
    for (const Chunk::Entry& entry : chunk.entries) {
        if (auto wrote = write_capped(writer, chunk.text(entry)); !wrote) return wrote;
    }
    // The flush is the last step that can report a write error, so its status is the result of the
    // whole function.
    return writer.flush();
}

// An open run of a merge: its reader and current record with its key.
struct Run {
    FileDescriptor file;
    DescriptorSource source;
    ByteLimitedReader reader;
    std::string record;
    std::string key;
    size_t position;

    Run(FileDescriptor fd, size_t at)
        : file(std::move(fd)), source(file.get()), reader(source, std::nullopt), position(at) {}

    // Replaces record and key with those of the next record; false means the run is at its end. It
    // changes what run_after compares, so call it only while the run is outside the heap.
    Result<bool, std::string> advance(const std::vector<std::string>& fields) {
        auto got = read_record_capped_into(reader, kRecordMax, record);
        if (!got) return fail(std::move(got).error());
        if (!*got) return false;
        key.clear();
        // The records were checked while chunking; without fields there is no key to rebuild.
        if (fields.empty()) return true;
        if (auto keyed = append_sort_key(key, record, fields); !keyed) return fail(std::move(keyed).error());
        return true;
    }
};

// Heap order: key, then record bytes, then the run's place in the group.
bool run_after(const Run* a, const Run* b) {
    if (int c = a->key.compare(b->key); c != 0) return c > 0;
    if (int c = a->record.compare(b->record); c != 0) return c > 0;
    return a->position > b->position;
}

// Merges runs by repeatedly writing the smallest current record and refilling from the run it came
// from, so only one record per run is in memory. An empty list of runs is valid and produces an
// empty output file.
Status<std::string> merge_jsonl_runs(const std::vector<std::string>& runs, const std::string& output,
                                     const std::vector<std::string>& fields) {
    // The runs are owned here through pointers because the heap refers to them by address, which
    // must not change when this vector grows.
    std::vector<std::unique_ptr<Run>> open;
    std::priority_queue<Run*, std::vector<Run*>, decltype(&run_after)> heap(run_after);
    for (size_t i = 0; i < runs.size(); ++i) {
        int fd = ::open(runs[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(io_error_text(errno));
        open.push_back(std::make_unique<Run>(FileDescriptor(fd), i));
        auto first = open.back()->advance(fields);
        if (!first) return fail(std::move(first).error());
        // A run without records never enters the heap, so every run in it has a current record.
        if (*first) heap.push(open.back().get());
    }
    auto file = create_work_file(output);
    if (!file) return fail(std::move(file).error());
    CappedWriter writer(file->get(), UINT64_MAX);
    while (!heap.empty()) {
        Run* smallest = heap.top();
        // The run is taken out before advance() changes its key; changing it in place would break
        // the heap order. It goes back only if it has another record.
        heap.pop();
        if (auto wrote = write_capped(writer, smallest->record); !wrote) return wrote;
        auto next = smallest->advance(fields);
        if (!next) return fail(std::move(next).error());
        if (*next) heap.push(smallest);
    }
    return writer.flush();
}

struct Chunking {
    std::vector<std::string> runs;
    // Size of the longest record with its newline. It starts at 1 so that the division for the
    // fan-in is defined for an empty source.
    size_t longest = 1;
};

// Cuts the source into sorted chunk files of about `budget` bytes each.
Result<Chunking, std::string> write_sorted_chunks(const std::string& source_path, const WorkDirectory& work,
                                                  const std::vector<std::string>& fields, uint64_t budget) {
    auto source = open_bounded_regular_file(source_path, kRecordMax);
    if (!source) return fail(std::move(source).error());
    DescriptorSource bytes(source->get());
    ByteLimitedReader reader(bytes, kRecordMax);
    Chunking chunking;
    Chunk chunk;
    std::string record;
    bool exhausted = false;
    while (!exhausted) {
        chunk.clear();
        while (chunk.texts.size() < budget) {
            auto got = read_record_capped_into(reader, kRecordMax, record);
            if (!got) return fail(std::move(got).error());
            if (!*got) {
                exhausted = true;
                break;
            }
            // A last line may lack its newline. Without this, the record written after it would
            // run on in the same line.
            if (record.back() != '\n') record.push_back('\n');
            chunking.longest = std::max(chunking.longest, record.size());
            // The key size is not known yet; it is filled in once append_sort_key has extended the
            // key arena.
            Chunk::Entry entry{chunk.texts.size(), record.size(), chunk.keys.size(), 0};
            if (auto keyed = append_sort_key(chunk.keys, record, fields); !keyed) return fail(std::move(keyed).error());
            entry.key_size = chunk.keys.size() - entry.key_at;
            chunk.texts += record;
            chunk.entries.push_back(entry);
        }
        // Happens when the source is empty or ended exactly where the previous chunk was full; no
        // empty run is written.
        if (chunk.entries.empty()) break;
        std::string path = work.file("chunk-" + std::to_string(chunking.runs.size()));
        if (auto wrote = write_chunk(chunk, path); !wrote) return fail(std::move(wrote).error());
        chunking.runs.push_back(std::move(path));
    }
    return chunking;
}

Status<std::string> sort_jsonl_file(const std::string& source, const std::string& destination,
                                    const std::vector<std::string>& fields, uint64_t budget) {
    auto created = create_temp_directory(parent_directory(destination), ".tmp", 0700);
    if (!created) return fail(std::move(created).error());
    WorkDirectory work{std::move(created).value()};
    auto chunking = write_sorted_chunks(source, work, fields, budget);
    if (!chunking) return fail(std::move(chunking).error());
    // Aims to keep one longest record per open run within the budget: 1000000 bytes with a longest
    // record of 100000 gives 10. The lower bound of 2 is needed for progress, since merging groups
    // of one would never reduce the number of runs.
    size_t fan_in = static_cast<size_t>(std::clamp<uint64_t>(budget / chunking->longest, 2, kFanInMax));
    std::vector<std::string> runs = std::move(chunking->runs);
    // With 70 runs and a fan-in of 32, the first pass merges groups of 32, 32 and 6, leaving 3
    // runs for the final merge. The pass number in the names keeps outputs apart from the inputs
    // still being read.
    for (size_t pass = 0; runs.size() > fan_in; ++pass) {
        std::vector<std::string> merged;
        for (size_t start = 0; start < runs.size(); start += fan_in) {
            std::vector<std::string> group(runs.begin() + static_cast<ptrdiff_t>(start),
                                           runs.begin() + static_cast<ptrdiff_t>(std::min(start + fan_in, runs.size())));
            std::string output = work.file("merge-" + std::to_string(pass) + "-" + std::to_string(merged.size()));
            if (auto done = merge_jsonl_runs(group, output, fields); !done) return done;
            for (const std::string& input : group) {
                // Inputs are removed as soon as their group is merged, so the disk does not hold a
                // full second copy until the end of the pass.
                if (::unlink(input.c_str()) != 0) return fail(io_error_text(errno));
            }
            merged.push_back(std::move(output));
        }
        runs = std::move(merged);
    }
    std::string sorted = work.file("sorted");
    if (runs.size() == 1) {
        // One sorted run is already the result.
        if (::rename(runs[0].c_str(), sorted.c_str()) != 0) return fail(io_error_text(errno));
    } else if (auto done = merge_jsonl_runs(runs, sorted, fields); !done) {
        return done;
    }
    // link() fails if the destination already exists, so an existing file is never replaced, and
    // the new name appears with its full content. The work directory's own name for the file goes
    // away when work is destroyed.
    if (::link(sorted.c_str(), destination.c_str()) != 0) return fail(io_error_text(errno));
    return Unit{};
}

// The key fields: a JSON array of strings.
Result<std::vector<std::string>, std::string> key_fields_argument(const Value& value) {
    auto json = value_to_json_string(value);
    if (!json) return fail(std::move(json).error());
    // Checking the JSON form makes sure that items() below is called on an array.
    if (json->empty() || json->front() != '[') return fail(std::string("key_fields must be an array"));
    auto parsed = parse_json_document(*json);
    if (!parsed) return fail(std::move(parsed).error());
    std::vector<std::string> fields;
    for (const Value& item : parsed->items()) {
        if (!item.is(ValueTag::Str)) return fail(std::string("key must be string"));
        fields.emplace_back(item.text());
    }
    return fields;
}

}  // namespace

// Relies on call_web_data_native having checked for four arguments: source, destination, key
// fields and budget.
WebDataResult web_data_jsonl_sort(WebDataArgs args) {
    auto fields = key_fields_argument(args[2]);
    if (!fields) return fail(std::move(fields).error());
    auto source = expect_string_value(args[0]);
    if (!source) return fail(std::move(source).error());
    auto destination = expect_string_value(args[1]);
    if (!destination) return fail(std::move(destination).error());
    auto budget = read_limit_argument(args[3], kWebDataByteLimitMax);
    if (!budget) return fail(std::move(budget).error());
    std::string destination_path(*destination);
    // The system calls take C strings, which end at the first NUL, so such a path would otherwise
    // name a different, shorter one.
    if (destination_path.find('\0') != std::string::npos) return fail(io_error_text(kPathHasNul));
    auto sorted = sort_jsonl_file(std::string(*source), destination_path, *fields, static_cast<uint64_t>(*budget));
    if (!sorted) return fail(std::move(sorted).error());
    return Value::from_bool(true);
}

}  // namespace zorv
