// fbinary's diff and sum on two files from any bytes: the input is file A,
// then the separator "====" and file B (without one, B is empty). Each file
// must load exactly when the reference parse calls it well formed; then both
// diffs (with and without the segment lists) and both sums must print
// exactly the reference's text and give its result. Each file is loaded
// twice: as it comes, read segment by segment when it is in address order,
// and held as a file out of order is; every pairing of the two ways must
// print the reference's text. The diff runs first, so the sums also read
// from wherever its reads left the streams.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "image.h"
#include "image_diff.h"
#include "image_model.h"
#include "image_sum.h"

namespace {

constexpr char SEPARATOR[] = "====";

// What a function printed into a memory stream.
struct capture {
    char *text = nullptr;
    size_t size = 0;
    FILE *stream = open_memstream(&text, &size);

    std::string taken() {
        std::fclose(stream);
        std::string s(text, size);
        std::free(text);
        return s;
    }
};

struct loaded {
    image im{};
    model_file model;
    bool ok;
};

void load(loaded *l, const char *name, std::string &file, bool held) {
    l->im.path = name;
    l->im.stream = fmemopen(file.data(), file.size(), "rb");
    fuzz_require(l->im.stream != nullptr, "memory stream");
    fbinary_problem problem{};
    std::string failure;
    l->ok = image_load(&l->im, nullptr, &problem, &failure) == FBINARY_FAULT_NONE;
    if (l->ok && held) fuzz_require(image_hold(&l->im, &problem, &failure) == FBINARY_FAULT_NONE, "hold");
    l->model = model_parse(file);
    fuzz_require(l->ok == l->model.well_formed, "the file loads where the model refuses it, or the other way round");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const size_t split = input.find(SEPARATOR);
    std::string file_a = input.substr(0, split);
    std::string file_b = split == std::string::npos ? "" : input.substr(split + std::strlen(SEPARATOR));
    loaded a[2];  // as it comes, and held
    loaded b[2];
    for (const bool held : {false, true}) {
        load(&a[held], "A", file_a, held);
        load(&b[held], "B", file_b, held);
    }
    for (loaded &x : a) {
        for (loaded &y : b) {
            if (!x.ok || !y.ok) continue;
            for (const bool segments : {false, true}) {
                capture out;
                image *unreadable = nullptr;
                const diff_result result = image_diff(&x.im, &y.im, segments, out.stream, &unreadable);
                const model_diff_result expected = model_diff(x.model, y.model, segments);
                fuzz_require(result == (expected.differ ? DIFF_DIFFERENT : DIFF_SAME), "the diff's result");
                fuzz_require(out.taken() == expected.text, "the diff's report");
            }
        }
    }
    for (loaded *l : {&a[0], &a[1], &b[0], &b[1]}) {
        if (l->ok) {
            capture out;
            fuzz_require(image_sum(&l->im, out.stream) == SUM_DONE, "the sum fails");
            fuzz_require(out.taken() == model_sum(l->model), "the sum's report");
        }
        std::fclose(l->im.stream);
    }
    return 0;
}
