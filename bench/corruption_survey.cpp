// Measures which libjpeg warnings photos give once three of their bytes are
// changed, and whether the picture is then visibly damaged: its pixels differ
// from the untouched photo's outside the rows of blocks (iMCU rows) whose data
// hold the changed bytes. The decoder's warning rule is judged by these
// figures: how many damaged copies each kind of warning lets through, and
// known-good files, device-like ones with stray bytes among them, must never
// be refused.
//
//   orvandel-corruption-survey [-n N] [-s SEED] [-v] PHOTO... [--good JPEG...]
//
// Each PHOTO gets N corrupted copies (default 20): half with the three bytes
// inside the entropy-coded data, half anywhere in the file. Each copy is
// decoded twice: with plain libjpeg, block by block (no fancy upsampling, no
// block smoothing, so that a block's damage stays in its own rows) to collect
// the warnings and compare the pixels, and with the program's own decoder to
// see whether it converts or refuses the file. Every PHOTO untouched, every
// file after --good, the tests' own kinds of fixture and a few device-like
// files must give no warning that the decoder refuses. -v prints one line per corrupted copy.
#include "engine/jpeg_decoder.h"
#include "platform/runtime_error.h"
#include "support/jpeg_fixtures.h"

#include <QByteArray>
#include <QString>

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>
// After jpeglib.h: which warnings exist depends on its configuration.
#include <jerror.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Warning {
    int code = 0;
    int count = 0;   // msg_parm.i[0]: for extraneous data, the bytes skipped
    int marker = 0;  // msg_parm.i[1]: for extraneous data, the marker they came before
    bool afterScanData = false;
    std::string text;
};

constexpr int kMaxWarnings = 64;

// Plain data only: libjpeg jumps out of its own frames into ours.
struct SurveyErrors {
    jpeg_error_mgr pub{};
    std::jmp_buf jump{};
    bool afterScanData = false;
    int warningCount = 0;
    int codes[kMaxWarnings] = {};
    int counts[kMaxWarnings] = {};
    int markers[kMaxWarnings] = {};
    bool phases[kMaxWarnings] = {};
    char texts[kMaxWarnings][JMSG_LENGTH_MAX] = {};
    char fatal[JMSG_LENGTH_MAX] = {};
};

void JumpOut(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<SurveyErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->fatal);
    std::longjmp(errors->jump, 1);
}

void RecordWarning(j_common_ptr cinfo, int level) {
    auto* errors = reinterpret_cast<SurveyErrors*>(cinfo->err);
    if (level != -1 || errors->warningCount == kMaxWarnings) {
        return;
    }
    const int i = errors->warningCount++;
    errors->codes[i] = cinfo->err->msg_code;
    errors->counts[i] = cinfo->err->msg_parm.i[0];
    errors->markers[i] = cinfo->err->msg_parm.i[1];
    errors->phases[i] = errors->afterScanData;
    (*cinfo->err->format_message)(cinfo, errors->texts[i]);
}

// Where the source stood each time libjpeg began another iMCU row.
struct RowTracker {
    jpeg_progress_mgr pub{};
    std::size_t fileSize = 0;
    std::size_t marks = 0;
    std::size_t capacity = 0;
    std::size_t* positions = nullptr;
    int* rows = nullptr;
};

void MarkRow(j_common_ptr common) {
    auto* tracker = reinterpret_cast<RowTracker*>(common->progress);
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    if (tracker->marks < tracker->capacity) {
        tracker->positions[tracker->marks] = tracker->fileSize - cinfo->src->bytes_in_buffer;
        tracker->rows[tracker->marks] = static_cast<int>(cinfo->input_iMCU_row);
        ++tracker->marks;
    }
}

struct Image {
    bool failed = false;
    std::string error;
    int width = 0;
    int height = 0;
    int channels = 0;
    int rowsPerImcu = 8;
    std::vector<std::uint8_t> pixels;
    std::vector<Warning> warnings;
};

// Header, then the whole picture: each libjpeg call inside this frame, which
// owns nothing that needs destroying.
bool GuardedReadHeader(j_decompress_ptr cinfo, SurveyErrors& errors, const QByteArray& jpeg) {
    if (setjmp(errors.jump)) {
        return false;
    }
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char*>(jpeg.constData()),
                 static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(cinfo, TRUE);
    errors.afterScanData = true;
    cinfo->do_fancy_upsampling = FALSE;
    cinfo->do_block_smoothing = FALSE;
    jpeg_calc_output_dimensions(cinfo);
    return true;
}

bool GuardedReadPixels(j_decompress_ptr cinfo, SurveyErrors& errors, std::uint8_t* pixels,
                       std::size_t rowBytes) {
    if (setjmp(errors.jump)) {
        return false;
    }
    jpeg_start_decompress(cinfo);
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = pixels + cinfo->output_scanline * rowBytes;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

bool GuardedReadCoefficients(j_decompress_ptr cinfo, SurveyErrors& errors) {
    if (setjmp(errors.jump)) {
        return false;
    }
    jpeg_read_coefficients(cinfo);
    return true;
}

struct Decompressor {
    jpeg_decompress_struct cinfo{};
    SurveyErrors errors;
    Decompressor() {
        cinfo.err = jpeg_std_error(&errors.pub);
        errors.pub.error_exit = JumpOut;
        errors.pub.emit_message = RecordWarning;
    }
    ~Decompressor() { jpeg_destroy_decompress(&cinfo); }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    std::vector<Warning> warnings() const {
        std::vector<Warning> list;
        for (int i = 0; i < errors.warningCount; ++i) {
            list.push_back({errors.codes[i], errors.counts[i], errors.markers[i], errors.phases[i],
                            errors.texts[i]});
        }
        return list;
    }
};

// A picture whose header no longer gives the clean one's size is damaged
// whatever its pixels; it is not decoded.
Image DecodeBlockwise(const QByteArray& jpeg, const Image* clean = nullptr) {
    Decompressor d;
    Image image;
    if (!GuardedReadHeader(&d.cinfo, d.errors, jpeg)) {
        image.failed = true;
        image.error = d.errors.fatal;
        image.warnings = d.warnings();
        return image;
    }
    image.width = static_cast<int>(d.cinfo.output_width);
    image.height = static_cast<int>(d.cinfo.output_height);
    image.channels = d.cinfo.output_components;
    image.rowsPerImcu = d.cinfo.max_v_samp_factor * DCTSIZE;
    if (clean != nullptr && (image.width != clean->width || image.height != clean->height ||
                             image.channels != clean->channels)) {
        image.warnings = d.warnings();
        return image;
    }
    const std::size_t rowBytes =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    image.pixels.resize(rowBytes * static_cast<std::size_t>(image.height));
    if (!GuardedReadPixels(&d.cinfo, d.errors, image.pixels.data(), rowBytes)) {
        image.failed = true;
        image.error = d.errors.fatal;
    }
    image.warnings = d.warnings();
    return image;
}

// Which iMCU row each stretch of the file's bytes was read for, from a clean
// read of the coefficients (one row of blocks per step, every scan).
struct RowMap {
    std::vector<std::size_t> positions;
    std::vector<int> rows;
};

RowMap MapRows(const QByteArray& jpeg) {
    Decompressor d;
    RowMap map;
    if (!GuardedReadHeader(&d.cinfo, d.errors, jpeg)) {
        return map;
    }
    std::vector<std::size_t> positions(1 << 20);
    std::vector<int> rows(positions.size());
    RowTracker tracker;
    tracker.pub.progress_monitor = MarkRow;
    tracker.fileSize = static_cast<std::size_t>(jpeg.size());
    tracker.capacity = positions.size();
    tracker.positions = positions.data();
    tracker.rows = rows.data();
    d.cinfo.progress = &tracker.pub;
    if (GuardedReadCoefficients(&d.cinfo, d.errors)) {
        positions.resize(tracker.marks);
        rows.resize(tracker.marks);
        map.positions = std::move(positions);
        map.rows = std::move(rows);
    }
    return map;
}

// libjpeg's bit reader runs a few bytes ahead of the block it decodes.
constexpr std::size_t kReadAhead = 8;

std::set<int> RowsHolding(const RowMap& map, const std::vector<std::size_t>& changed) {
    std::set<int> rows;
    for (const std::size_t p : changed) {
        for (std::size_t k = 0; k + 1 < map.positions.size(); ++k) {
            const std::size_t from = map.positions[k];
            const std::size_t to = map.positions[k + 1];
            if (p + kReadAhead >= from && p < to + kReadAhead) {
                rows.insert(map.rows[k]);
            }
        }
    }
    return rows;
}

bool VisiblyDamaged(const Image& clean, const Image& corrupt, const std::set<int>& allowedRows) {
    if (corrupt.width != clean.width || corrupt.height != clean.height ||
        corrupt.channels != clean.channels) {
        return true;
    }
    const std::size_t rowBytes =
        static_cast<std::size_t>(clean.width) * static_cast<std::size_t>(clean.channels);
    for (int y = 0; y < clean.height; ++y) {
        if (allowedRows.contains(y / clean.rowsPerImcu)) {
            continue;
        }
        const std::size_t at = static_cast<std::size_t>(y) * rowBytes;
        if (!std::equal(clean.pixels.begin() + static_cast<std::ptrdiff_t>(at),
                        clean.pixels.begin() + static_cast<std::ptrdiff_t>(at + rowBytes),
                        corrupt.pixels.begin() + static_cast<std::ptrdiff_t>(at))) {
            return true;
        }
    }
    return false;
}

// The stretches of entropy-coded data: from each SOS header's end to the next
// marker that is neither a restart marker nor a stuffed FF 00.
std::vector<std::pair<std::size_t, std::size_t>> EntropyRanges(const QByteArray& jpeg) {
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    const auto* d = reinterpret_cast<const std::uint8_t*>(jpeg.constData());
    const auto size = static_cast<std::size_t>(jpeg.size());
    std::size_t i = 2;
    while (i + 4 <= size) {
        if (d[i] != 0xFF) {
            ++i;
            continue;
        }
        const std::uint8_t marker = d[i + 1];
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xD9) {
            break;
        }
        const std::size_t length = (std::size_t{d[i + 2]} << 8) | d[i + 3];
        const std::size_t start = i + 2 + length;
        if (marker != 0xDA) {
            i = start;
            continue;
        }
        std::size_t end = start;
        while (end + 1 < size && !(d[end] == 0xFF && d[end + 1] != 0x00 &&
                                   (d[end + 1] < 0xD0 || d[end + 1] > 0xD7))) {
            ++end;
        }
        ranges.emplace_back(start, end);
        i = end;
    }
    return ranges;
}

std::vector<std::size_t> PickPositions(const QByteArray& jpeg,
                                       const std::vector<std::pair<std::size_t, std::size_t>>& in,
                                       std::mt19937& random) {
    std::size_t total = 0;
    for (const auto& [from, to] : in) {
        total += to - from;
    }
    std::vector<std::size_t> positions;
    while (positions.size() < 3) {
        std::size_t p = std::uniform_int_distribution<std::size_t>(0, total - 1)(random);
        for (const auto& [from, to] : in) {
            if (p < to - from) {
                p += from;
                break;
            }
            p -= to - from;
        }
        if (p < static_cast<std::size_t>(jpeg.size()) &&
            std::find(positions.begin(), positions.end(), p) == positions.end()) {
            positions.push_back(p);
        }
    }
    std::sort(positions.begin(), positions.end());
    return positions;
}

QByteArray Corrupt(QByteArray jpeg, const std::vector<std::size_t>& positions,
                   std::mt19937& random) {
    for (const std::size_t p : positions) {
        const int flip = std::uniform_int_distribution<int>(1, 255)(random);
        jpeg[static_cast<qsizetype>(p)] = static_cast<char>(jpeg[static_cast<qsizetype>(p)] ^ flip);
    }
    return jpeg;
}

// Takes the decoder's rows one band at a time and keeps none: a header made
// huge by a changed byte costs no memory.
class DiscardRows final : public engine::RowSink {
public:
    void start(const engine::Picture& header) override { row_.resize(header.rowBytes()); }
    std::span<std::uint8_t> band(std::uint32_t) override { return row_; }
    void bandFilled() override {}

private:
    std::vector<std::uint8_t> row_;
};

// What the program's own decoder makes of the file: why it refuses it (empty
// when it converts), and whether a conversion comes with a warning.
struct Verdict {
    std::string refusal;
    bool warned = false;
};

Verdict VerdictOn(const QByteArray& jpeg) {
    try {
        DiscardRows sink;
        engine::JpegDecodeOptions options;
        options.maxLibjpegMemory = 512L << 20;
        const engine::Picture picture =
            engine::DecodeJpegInto({reinterpret_cast<const std::uint8_t*>(jpeg.constData()),
                                    static_cast<std::size_t>(jpeg.size())},
                                   sink, options);
        return {{}, picture.warnings.any()};
    } catch (const platform::RuntimeError& error) {
        return {error.description().toStdString()};
    } catch (const std::exception& error) {
        return {error.what()};
    }
}

const char* CodeName(int code) {
    switch (code) {
        case JWRN_ADOBE_XFORM:
            return "JWRN_ADOBE_XFORM";
        case JWRN_BOGUS_PROGRESSION:
            return "JWRN_BOGUS_PROGRESSION";
        case JWRN_EXTRANEOUS_DATA:
            return "JWRN_EXTRANEOUS_DATA";
        case JWRN_HIT_MARKER:
            return "JWRN_HIT_MARKER";
        case JWRN_HUFF_BAD_CODE:
            return "JWRN_HUFF_BAD_CODE";
        case JWRN_JFIF_MAJOR:
            return "JWRN_JFIF_MAJOR";
        case JWRN_JPEG_EOF:
            return "JWRN_JPEG_EOF";
        case JWRN_MUST_RESYNC:
            return "JWRN_MUST_RESYNC";
        case JWRN_NOT_SEQUENTIAL:
            return "JWRN_NOT_SEQUENTIAL";
        case JWRN_TOO_MUCH_DATA:
            return "JWRN_TOO_MUCH_DATA";
        case JWRN_ARITH_BAD_CODE:
            return "JWRN_ARITH_BAD_CODE";
        case JWRN_BOGUS_ICC:
            return "JWRN_BOGUS_ICC";
        default:
            return "other";
    }
}

// Where libjpeg found the stray bytes it counted.
std::string StrayBytesPlace(const Warning& w) {
    if (!w.afterScanData) {
        return "among the headers";
    }
    if (w.marker == 0xD9) {
        return "before EOI";
    }
    if (w.marker >= 0xD0 && w.marker <= 0xD7) {
        return "before a restart marker";
    }
    return "before a later scan's segments";
}

// One line of the table: a kind of warning.
std::string KindOf(const Warning& w) {
    if (w.code == JWRN_EXTRANEOUS_DATA) {
        return std::string("JWRN_EXTRANEOUS_DATA ") + StrayBytesPlace(w);
    }
    std::string kind = CodeName(w.code);
    if (w.code == JWRN_MUST_RESYNC) {
        kind += " (restart marker lost)";
    } else if (w.code != JWRN_JFIF_MAJOR && w.code != JWRN_ADOBE_XFORM &&
               w.code != JWRN_BOGUS_PROGRESSION) {
        kind += " \"" + w.text + "\"";
    }
    return kind + (w.afterScanData ? "" : " (headers)");
}

struct Tally {
    int files = 0;
    int fewestStrayBytesChanged = 0;  // the smallest count that came with changed pixels
    int fewestStrayBytesDamaged = 0;
    int changed = 0;  // any pixel differs, in the changed bytes' own rows too
    int damaged = 0;
    int refused = 0;
    int warned = 0;  // converted with a warning
};

struct Survey {
    std::map<std::string, Tally> byKind;
    Tally total;
    int damagedConverted = 0;
    int damagedWarned = 0;     // of those, with a warning
    int intactRefused = 0;     // refused, no visible damage
    int unchangedRefused = 0;  // refused, not one pixel changed
    int libjpegErrors = 0;
};

struct Outcome {
    bool changed = false;
    bool damaged = false;
    bool refused = false;
    bool warned = false;
};

int Fewest(int sofar, int count) {
    return sofar == 0 ? count : std::min(sofar, count);
}

void CountStrayBytes(Survey& survey, const std::vector<Warning>& warnings, const Outcome& outcome) {
    for (const Warning& w : warnings) {
        if (w.code != JWRN_EXTRANEOUS_DATA) {
            continue;
        }
        Tally& t = survey.byKind[KindOf(w)];
        if (outcome.changed) {
            t.fewestStrayBytesChanged = Fewest(t.fewestStrayBytesChanged, w.count);
        }
        if (outcome.damaged) {
            t.fewestStrayBytesDamaged = Fewest(t.fewestStrayBytesDamaged, w.count);
        }
    }
}

void Count(Survey& survey, const std::set<std::string>& kinds, const Outcome& outcome) {
    const auto [changed, damaged, refused, warned] = outcome;
    for (const std::string& kind : kinds) {
        Tally& t = survey.byKind[kind];
        ++t.files;
        t.changed += changed ? 1 : 0;
        t.damaged += damaged ? 1 : 0;
        t.refused += refused ? 1 : 0;
        t.warned += warned ? 1 : 0;
    }
    ++survey.total.files;
    survey.total.changed += changed ? 1 : 0;
    survey.total.damaged += damaged ? 1 : 0;
    survey.total.refused += refused ? 1 : 0;
    survey.total.warned += warned ? 1 : 0;
    survey.damagedConverted += damaged && !refused ? 1 : 0;
    survey.damagedWarned += damaged && warned ? 1 : 0;
    survey.intactRefused += !damaged && refused ? 1 : 0;
    survey.unchangedRefused += !changed && refused ? 1 : 0;
}

std::string Describe(const std::vector<Warning>& warnings) {
    std::string text;
    for (const Warning& w : warnings) {
        text += (text.empty() ? "" : "; ") + w.text + (w.afterScanData ? " [scan]" : " [headers]");
    }
    return text.empty() ? "no warning" : text;
}

void SurveyPhoto(const QString& path, int copies, std::mt19937& random, bool verbose,
                 Survey& survey) {
    const QByteArray jpeg = testing::ReadFile(path);
    const Image clean = DecodeBlockwise(jpeg);
    const RowMap map = MapRows(jpeg);
    const auto entropy = EntropyRanges(jpeg);
    if (clean.failed || map.positions.empty() || entropy.empty()) {
        std::printf("skipped %s: %s\n", qPrintable(path), clean.error.c_str());
        return;
    }
    const std::vector<std::pair<std::size_t, std::size_t>> whole{
        {0, static_cast<std::size_t>(jpeg.size())}};
    for (int copy = 0; copy < copies; ++copy) {
        const bool inEntropy = copy % 2 == 0;
        const std::vector<std::size_t> changed =
            PickPositions(jpeg, inEntropy ? entropy : whole, random);
        const QByteArray corrupt = Corrupt(jpeg, changed, random);
        const Image decoded = DecodeBlockwise(corrupt, &clean);
        const bool damaged =
            decoded.failed || VisiblyDamaged(clean, decoded, RowsHolding(map, changed));
        const bool anyPixel = decoded.failed || VisiblyDamaged(clean, decoded, {});
        const Verdict verdict = VerdictOn(corrupt);
        const std::string& refusal = verdict.refusal;
        std::set<std::string> kinds;
        for (const Warning& w : decoded.warnings) {
            kinds.insert(KindOf(w));
        }
        if (decoded.failed) {
            kinds.insert("libjpeg error (never converted)");
            ++survey.libjpegErrors;
        } else if (decoded.warnings.empty()) {
            kinds.insert("no warning");
        }
        const Outcome outcome{anyPixel, damaged, !refusal.empty(), verdict.warned};
        Count(survey, kinds, outcome);
        CountStrayBytes(survey, decoded.warnings, outcome);
        if (verbose) {
            std::printf("%s %s @%zu,%zu,%zu: %s%s%s -> %s%s\n", qPrintable(path),
                        inEntropy ? "entropy" : "anywhere", changed[0], changed[1], changed[2],
                        Describe(decoded.warnings).c_str(), decoded.failed ? "; error: " : "",
                        decoded.error.c_str(),
                        damaged ? "DAMAGED, " : (anyPixel ? "own rows changed, " : "intact, "),
                        refusal.empty()
                            ? (verdict.warned ? "converted with a warning" : "converted")
                            : ("refused: " + refusal).c_str());
        }
    }
}

// A known-good file: prints each warning it gives and whether the decoder refuses it.
bool CheckGood(const QString& name, const QByteArray& jpeg) {
    const Image decoded = DecodeBlockwise(jpeg);
    const std::string refusal = VerdictOn(jpeg).refusal;
    if (!decoded.warnings.empty() || decoded.failed || !refusal.empty()) {
        std::printf("good file %s: %s%s%s\n", qPrintable(name), Describe(decoded.warnings).c_str(),
                    decoded.failed ? ", libjpeg error " : "", decoded.error.c_str());
    }
    if (!refusal.empty()) {
        std::printf("good file %s REFUSED: %s\n", qPrintable(name), refusal.c_str());
    }
    return refusal.empty();
}

// The kinds of file the tests make, each colour model, coding and a few sizes.
std::vector<std::pair<QString, QByteArray>> TestFixtures() {
    std::vector<std::pair<QString, QByteArray>> fixtures;
    const testing::FixtureColour colours[] = {
        testing::FixtureColour::Rgb, testing::FixtureColour::YCbCr, testing::FixtureColour::Gray,
        testing::FixtureColour::Cmyk, testing::FixtureColour::Ycck};
    const std::pair<int, int> sizes[] = {{1, 1}, {48, 32}, {333, 77}};
    for (const auto colour : colours) {
        for (const auto& [width, height] : sizes) {
            for (int coding = 0; coding < 3; ++coding) {
                testing::JpegSpec spec;
                spec.colour = colour;
                spec.width = width;
                spec.height = height;
                spec.progressive = coding == 1;
                spec.arithmetic = coding == 2;
                fixtures.emplace_back(QStringLiteral("fixture %1 %2x%3 coding %4")
                                          .arg(static_cast<int>(colour))
                                          .arg(width)
                                          .arg(height)
                                          .arg(coding),
                                      testing::MakeJpeg(spec));
            }
        }
    }
    // Device-like files whose pixels are intact: a scanner's junk before each
    // restart marker, an encoder's padding before EOI.
    testing::JpegSpec restarts;
    restarts.width = 333;
    restarts.height = 77;
    restarts.restartRows = 1;
    const QByteArray everyRow = testing::MakeJpeg(restarts);
    fixtures.emplace_back(
        QStringLiteral("device junk before each restart marker"),
        testing::WithBytesBeforeMarkers(everyRow, 0xD0, 0xD7, testing::JunkBytes(2634, 1)));
    fixtures.emplace_back(
        QStringLiteral("device padding before EOI"),
        testing::WithBytesBeforeMarkers(everyRow, 0xD9, 0xD9, testing::JunkBytes(512, 2)));
    return fixtures;
}

void PrintSurvey(const Survey& survey) {
    std::printf(
        "\n| warnings seen (a copy counts once per kind) | copies | any pixel changed | "
        "visibly damaged | refused by the decoder | converted with a warning |\n"
        "|---|---|---|---|---|---|\n");
    for (const auto& [kind, t] : survey.byKind) {
        std::printf("| %s | %d | %d | %d | %d | %d |\n", kind.c_str(), t.files, t.changed,
                    t.damaged, t.refused, t.warned);
    }
    std::printf("| all corrupted copies | %d | %d | %d | %d | %d |\n\n", survey.total.files,
                survey.total.changed, survey.total.damaged, survey.total.refused,
                survey.total.warned);
    for (const auto& [kind, t] : survey.byKind) {
        if (t.fewestStrayBytesChanged != 0) {
            std::printf("fewest stray bytes %s: %d with pixels changed, %d visibly damaged\n",
                        kind.c_str(), t.fewestStrayBytesChanged, t.fewestStrayBytesDamaged);
        }
    }
    std::printf("libjpeg_errors=%d\n", survey.libjpegErrors);
    std::printf("intact_refused=%d\n", survey.intactRefused);
    std::printf("unchanged_refused=%d\n", survey.unchangedRefused);
    std::printf("damaged_converted=%d\n", survey.damagedConverted);
    std::printf("damaged_converted_with_a_warning=%d\n", survey.damagedWarned);
}

}  // namespace

int main(int argc, char* argv[]) {
    int copies = 20;
    unsigned seed = 1;
    bool verbose = false;
    std::vector<QString> photos;
    std::vector<QString> good;
    bool inGood = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-n" && i + 1 < argc) {
            copies = std::stoi(argv[++i]);
        } else if (arg == "-s" && i + 1 < argc) {
            seed = static_cast<unsigned>(std::stoul(argv[++i]));
        } else if (arg == "-v") {
            verbose = true;
        } else if (arg == "--good") {
            inGood = true;
        } else {
            (inGood ? good : photos).push_back(QString::fromLocal8Bit(argv[i]));
        }
    }
    if (photos.empty() && good.empty()) {
        std::fprintf(stderr,
                     "usage: orvandel-corruption-survey [-n N] [-s SEED] [-v] PHOTO... "
                     "[--good JPEG...]\n");
        return 2;
    }
    int goodRefused = 0;
    int goodChecked = 0;
    for (const QString& path : photos) {
        goodRefused += CheckGood(path, testing::ReadFile(path)) ? 0 : 1;
        ++goodChecked;
    }
    for (const QString& path : good) {
        goodRefused += CheckGood(path, testing::ReadFile(path)) ? 0 : 1;
        ++goodChecked;
    }
    for (const auto& [name, jpeg] : TestFixtures()) {
        goodRefused += CheckGood(name, jpeg) ? 0 : 1;
        ++goodChecked;
    }
    std::printf("good_files=%d good_refused=%d\n", goodChecked, goodRefused);

    std::mt19937 random(seed);
    Survey survey;
    for (const QString& path : photos) {
        SurveyPhoto(path, copies, random, verbose, survey);
    }
    if (!photos.empty()) {
        PrintSurvey(survey);
    }
    return goodRefused == 0 ? 0 : 1;
}
