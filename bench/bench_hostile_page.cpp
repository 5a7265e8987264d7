// Hostile pages against every extraction pattern: the CPU time of one match, per pattern, on the page
// shapes that make it work hardest, and of whole-page extraction on pages built from them.
//
//   bench_hostile_page                  Google Benchmark: each pattern on its worst shape, 1 MB and 8 MB
//   bench_hostile_page --worst [KB [PATTERN [SHAPE]]]
//                                       every pattern (or one) on every shape of the family (or the one
//                                       numbered SHAPE), pages of KB (default 1024): the worst CPU time
//                                       per pattern, one run each
//   bench_hostile_page --shapes         the number of shapes in the family
//
// A shape is the pattern's literal start followed by two long runs of single characters and a short tail,
// or a short unit repeated. Long runs of characters that several adjacent repeats of a pattern all accept
// make it try every split of the run; repeated starts make it scan far from each of them.
#include "engine/Listing.h"
#include "engine/Patterns.h"
#include "engine/Profile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace kavo;

namespace {

struct PatternCase {
    const char* name;
    const char* pattern;
    const char* start; // the pattern's literal start
    bool all;          // matched with AllMatchTexts, as the listing step does
};

// The patterns of the listing, both contact layouts and the mobile profile, as the engine writes them.
const PatternCase kPatterns[] = {
    {"listing", R"re(offerid="([^"]*)">([\s\S]*?)</a>)re", "offerid=\"", true},
    {"tags", "<[^>]*>", "<", true},
    {"cn.name", R"re(<div[^>]*contact-name[^>]*>([\s\S]*?)</div>)re", "<div", false},
    {"cn.job", R"re(class="contact-name"[^>]*>([^<]*)[^>]*([^（]*)（([^）]*))re", "class=\"contact-name\"",
     false},
    {"cn.tel", "电话：<[^<]*<[^>]*>([^<]*)", "电话：<", false},
    {"cn.tel2", "移动电话：<[^<]*<[^>]*>([^<]*)", "移动电话：<", false},
    {"cn.fax", "传真：</dt>[^>]*>([^<]*)", "传真：</dt>", false},
    {"cn.addr", "地址：</dt>[^>]*>([^<]*)", "地址：</dt>", false},
    {"cn.post", "邮编：[^>]*>[^>]*>([^<]*)", "邮编：", false},
    {"mn.name", R"re(class="membername"[^>]*>([^<]*)[^>]*([^&nbsp;]*)&nbsp;([^&nbsp;]*))re",
     "class=\"membername\"", false},
    {"mn.job", R"re(class="membername"[^>]*>([^<]*)[^>]*([^（]*)（([^）]*))re", "class=\"membername\"",
     false},
    {"mn.tel", ";话：<[^<]*<[^>]*>([^<]*)", ";话：<", false},
    {"mn.fax", "真：</dt>[^>]*>([^<]*)", "真：</dt>", false},
    {"mn.addr", R"re(class = "address">([^<]*))re", "class = \"address\">", false},
    {"mn.post", "编：[^>]*>[^>]*>([^<]*)", "编：", false},
    {"mn.email", "Email：[^>]*>[^>]*>([^<]*)", "Email：", false},
    {"mobile", "类型 :[^>]*>[^>]*>([^<]*)", "类型 :", false},
};

struct Shape {
    std::string first, second, tail; // two runs and a tail, or (second empty) a repeated unit
    bool repeated = false;
};

std::string describe(const Shape& shape) {
    if (shape.repeated)
        return "(start+\"" + shape.first + "\")*n+\"" + shape.tail + "\"";
    return "start+\"" + shape.first + "\"*n+\"" + shape.second + "\"*n+\"" + shape.tail + "\"";
}

std::string build(const PatternCase& p, const Shape& shape, size_t bytes) {
    std::string page;
    page.reserve(bytes + 64);
    if (shape.repeated) {
        const std::string unit = p.start + shape.first;
        while (page.size() + unit.size() <= bytes)
            page += unit;
    } else {
        page = p.start;
        const size_t half = bytes / 2;
        while (page.size() + shape.first.size() <= half)
            page += shape.first;
        while (page.size() + shape.second.size() <= bytes)
            page += shape.second;
    }
    return page + shape.tail;
}

std::vector<Shape> family() {
    const char* runs[] = {"a", ">", "<", "（", "）", ";", "&", " ", "\"", "<a>"};
    const char* tails[] = {"", ">", ";", "</a>", "</div>", "（"};
    std::vector<Shape> shapes;
    for (const char* first : runs)
        for (const char* second : runs)
            for (const char* tail : tails)
                shapes.push_back({first, second, tail});
    for (const char* unit : runs)
        for (const char* tail : tails) {
            shapes.push_back({unit, "", tail, true});
            shapes.push_back({std::string(8, *unit == '<' ? 'x' : unit[0]), "", tail, true});
        }
    return shapes;
}

// The worst shape --worst found for each pattern on 1 MB pages before patterns had a time budget (each
// shape timed in a process of its own; for cn.job, mn.name and mn.job the first shape that ran past a
// minute).
Shape worstShapeOf(const std::string& name) {
    static const std::map<std::string, Shape> worst = {
        {"listing", {">", "", "", true}},  {"tags", {"<a>", "（", ">"}},
        {"cn.name", {"（", "", "", true}}, {"cn.job", {"a", ">", ">"}},
        {"cn.tel", {";", "（", "</div>"}}, {"cn.tel2", {"（", "）", "</div>"}},
        {"cn.fax", {"）", "（", "</a>"}},  {"cn.addr", {"a", " ", ">"}},
        {"cn.post", {"）", "）", ";"}},    {"mn.name", {"a", ">", ""}},
        {"mn.job", {"a", ">", ";"}},       {"mn.tel", {">", "<a>", ">"}},
        {"mn.fax", {"）", "<a>", "（"}},   {"mn.addr", {">", "&", "</a>"}},
        {"mn.post", {"）", "（", "</a>"}}, {"mn.email", {"（", "<a>", "</div>"}},
        {"mobile", {"）", ">", "</div>"}},
    };
    return worst.at(name);
}

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// One match as the engine runs it; the listing step's AllMatchTexts raises on an engine error.
void runPattern(const PatternCase& p, const std::string& page) {
    if (p.all) {
        try {
            benchmark::DoNotOptimize(AllMatchTexts(page, p.pattern));
        } catch (const std::exception&) {
        }
    } else {
        benchmark::DoNotOptimize(FirstMatchText(CheckedText(page), p.pattern));
    }
}

// One pattern on one shape, or (shape < 0) on every shape: the worst CPU time.
int runWorst(size_t bytes, const char* only, int onlyShape) {
    const auto shapes = family();
    if (onlyShape < 0)
        std::printf("%-10s %10s  %s\n", "pattern", "worst CPU", "page shape");
    for (const auto& p : kPatterns) {
        if (only && std::strcmp(only, p.name) != 0)
            continue;
        double worst = -1;
        std::string worstShape;
        for (size_t index = 0; index < shapes.size(); ++index) {
            if (onlyShape >= 0 && index != static_cast<size_t>(onlyShape))
                continue;
            const std::string page = build(p, shapes[index], bytes);
            const double start = cpuSeconds();
            runPattern(p, page);
            const double spent = cpuSeconds() - start;
            if (spent > worst) {
                worst = spent;
                worstShape = describe(shapes[index]);
            }
        }
        std::printf("%-10s %9.3fs  %s\n", p.name, worst, worstShape.c_str());
        std::fflush(stdout);
    }
    return 0;
}

void HostilePattern(benchmark::State& state, const PatternCase& p) {
    const std::string page = build(p, worstShapeOf(p.name), static_cast<size_t>(state.range(0)) << 10);
    for (auto _ : state)
        runPattern(p, page);
    state.SetLabel(describe(worstShapeOf(p.name)));
}

// Whole pages: every pattern of a layout over a page made of each of its patterns' worst shapes.
std::string hostilePage(const std::vector<const char*>& names, size_t bytes) {
    std::string page;
    for (const char* name : names)
        for (const auto& p : kPatterns)
            if (std::strcmp(p.name, name) == 0)
                page += build(p, worstShapeOf(name), bytes / names.size());
    return page;
}

void HostileLayout(benchmark::State& state, const std::function<void(const std::string&)>& read,
                   const std::vector<const char*>& names) {
    const std::string page = hostilePage(names, static_cast<size_t>(state.range(0)) << 10);
    for (auto _ : state)
        read(page);
}

void registerAll() {
    for (const auto& p : kPatterns)
        benchmark::RegisterBenchmark((std::string("HostilePattern/") + p.name).c_str(),
                                     [&p](benchmark::State& state) { HostilePattern(state, p); })
            ->Arg(1024)
            ->Arg(8192)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->MeasureProcessCPUTime();
    auto layout = [](const char* name, std::function<void(const std::string&)> read,
                     const std::vector<const char*>& names) {
        benchmark::RegisterBenchmark(
            name, [read, names](benchmark::State& state) { HostileLayout(state, read, names); })
            ->Arg(1024)
            ->Arg(8192)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->MeasureProcessCPUTime();
    };
    layout("HostileLayout/listing",
           [](const std::string& page) { benchmark::DoNotOptimize(ParseListing(page, 1)); },
           {"listing", "tags"});
    layout("HostileLayout/contact-name",
           [](const std::string& page) {
               TTaskDeail entry;
               ReadContactNameLayout(page, entry);
               benchmark::DoNotOptimize(entry.lxr);
           },
           {"cn.name", "cn.job", "cn.tel", "cn.post"});
    layout("HostileLayout/membername",
           [](const std::string& page) {
               TTaskDeail entry;
               ReadMembernameLayout(page, entry);
               benchmark::DoNotOptimize(entry.lxr);
           },
           {"mn.name", "mn.job", "mn.tel", "mn.post"});
    layout("HostileLayout/mobile",
           [](const std::string& page) {
               TTaskDeail entry;
               ReadMobileFields(page, entry);
               benchmark::DoNotOptimize(entry.zycp);
           },
           {"mobile"});
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--shapes") == 0) {
        std::printf("%zu\n", family().size());
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "--worst") == 0) {
        const size_t kb = argc >= 3 ? std::strtoul(argv[2], nullptr, 10) : 1024;
        return runWorst(kb << 10, argc >= 4 ? argv[3] : nullptr, argc >= 5 ? std::atoi(argv[4]) : -1);
    }
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
