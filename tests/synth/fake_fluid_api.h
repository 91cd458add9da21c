/*
 * Records every FluidSynth call the wrapper makes as a function name plus numeric arguments, and
 * keeps settings in maps so that later reads see earlier writes. The FluidApi returned by api()
 * holds captureless lambdas, which convert to plain function pointers and so cannot carry `this`.
 * Each one reaches the live object through the static slot active(), which the constructor sets
 * and the destructor clears. A FakeFluid must therefore exist before any function in that table is
 * called, and it must outlive every call. The handles returned for settings, synth and driver are
 * fixed addresses that the fake never reads through.
 */
#pragma once
// A stand-in for the FluidSynth library that records every call, so that
// tests can check what the wrapper asks of FluidSynth and in which order.
// One FakeFluid is active at a time (the functions are plain C pointers).

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "synth/fluidsynth_binding.h"

namespace tolvo::test {

// One recorded call. Equality compares the name and every argument exactly, so tests spell out
// expected values such as {0.5, 0.5, 50.0, 0.5}.
struct FluidCall {
    std::string fn;
    std::vector<double> args;
    bool operator==(const FluidCall& o) const { return fn == o.fn && args == o.args; }
};

class FakeFluid {
public:
    FakeFluid() { active() = this; }
    ~FakeFluid() { active() = nullptr; }

    // Returned by sfload as the font id, so by default a wrapper sees sfid 1. Set it to
    // fluid::FAILED to make loading fail.
    int sfload_result = 1;
    // When true, new_fluid_audio_driver is still recorded but returns nullptr.
    bool driver_fails = false;
    std::vector<FluidCall> calls;
    std::map<std::string, double> nums;
    std::map<std::string, int> ints;
    // Preset so that reading audio.driver yields jack, as a platform default would.
    std::map<std::string, std::string> strs{{"audio.driver", "jack"}, {"audio.jack.device", ""}};

    // Calls to one function, in order.
    std::vector<FluidCall> of(const std::string& fn) const {
        std::vector<FluidCall> out;
        for (const FluidCall& c : calls)
            if (c.fn == fn) out.push_back(c);
        return out;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const FluidCall& c : calls) out.push_back(c.fn);
        return out;
    }
    // Drops only the call record; nums, ints, strs and the two failure switches keep their values.
    void clear() { calls.clear(); }

    FluidApi api() const {
        FluidApi a;
        a.new_fluid_settings = [] { return handle<fluid::Settings>(); };
        a.delete_fluid_settings = [](fluid::Settings*) { rec("delete_fluid_settings", {}); };
        a.fluid_settings_setnum = [](fluid::Settings*, const char* k, double v) {
            rec(std::string("setnum ") + k, {v});
            active()->nums[k] = v;
            return fluid::OK;
        };
        // Reads back what setnum stored; an unset key fails rather than yielding 0.
        a.fluid_settings_getnum = [](fluid::Settings*, const char* k, double* v) {
            auto it = active()->nums.find(k);
            if (it == active()->nums.end()) return fluid::FAILED;
            *v = it->second;
            return fluid::OK;
        };
        a.fluid_settings_setint = [](fluid::Settings*, const char* k, int v) {
            rec(std::string("setint ") + k, {double(v)});
            active()->ints[k] = v;
            return fluid::OK;
        };
        // operator[] inserts 0 for an unknown key, so this read always succeeds.
        a.fluid_settings_getint = [](fluid::Settings*, const char* k, int* v) {
            *v = active()->ints[k];
            return fluid::OK;
        };
        a.fluid_settings_setstr = [](fluid::Settings*, const char* k, const char* v) {
            // The value goes into the recorded name, e.g. "setstr audio.driver=jack", and args
            // stay empty.
            rec(std::string("setstr ") + k + "=" + v, {});
            active()->strs[k] = v;
            return fluid::OK;
        };
        a.fluid_settings_dupstr = [](fluid::Settings*, const char* k, char** out) {
            auto it = active()->strs.find(k);
            if (it == active()->strs.end()) return fluid::FAILED;
            *out = static_cast<char*>(std::malloc(it->second.size() + 1));
            std::memcpy(*out, it->second.c_str(), it->second.size() + 1);
            return fluid::OK;
        };
        a.new_fluid_synth = [](fluid::Settings*) {
            rec("new_fluid_synth", {});
            return handle<fluid::Synth>();
        };
        a.delete_fluid_synth = [](fluid::Synth*) { rec("delete_fluid_synth", {}); };
        a.new_fluid_audio_driver = [](fluid::Settings*, fluid::Synth*) {
            rec("new_fluid_audio_driver", {});
            return active()->driver_fails ? nullptr : handle<fluid::AudioDriver>();
        };
        a.delete_fluid_audio_driver = [](fluid::AudioDriver*) { rec("delete_fluid_audio_driver", {}); };
        a.fluid_synth_sfload = [](fluid::Synth*, const char*, int reset) {
            rec("sfload", {double(reset)});
            return active()->sfload_result;
        };
        a.fluid_synth_noteon = [](fluid::Synth*, int c, int k, int v) { return rec("noteon", {double(c), double(k), double(v)}); };
        a.fluid_synth_noteoff = [](fluid::Synth*, int c, int k) { return rec("noteoff", {double(c), double(k)}); };
        a.fluid_synth_cc = [](fluid::Synth*, int c, int n, int v) { return rec("cc", {double(c), double(n), double(v)}); };
        a.fluid_synth_program_change = [](fluid::Synth*, int c, int p) { return rec("program_change", {double(c), double(p)}); };
        a.fluid_synth_pitch_bend = [](fluid::Synth*, int c, int v) { return rec("pitch_bend", {double(c), double(v)}); };
        a.fluid_synth_program_select = [](fluid::Synth*, int c, int sf, int b, int p) {
            return rec("program_select", {double(c), double(sf), double(b), double(p)});
        };
        a.fluid_synth_set_reverb = [](fluid::Synth*, double r, double d, double w, double l) {
            return rec("set_reverb", {r, d, w, l});
        };
        a.fluid_synth_set_chorus = [](fluid::Synth*, int n, double l, double s, double d, int t) {
            return rec("set_chorus", {double(n), l, s, d, double(t)});
        };
        // The render calls write no samples and are not recorded.
        a.fluid_synth_write_s16 = [](fluid::Synth*, int, void*, int, int, void*, int, int) { return fluid::OK; };
        a.fluid_synth_write_float = [](fluid::Synth*, int, void*, int, int, void*, int, int) { return fluid::OK; };
        return a;
    }

private:
    // A function-local static, so the slot needs no definition outside the class.
    static FakeFluid*& active() {
        static FakeFluid* a = nullptr;
        return a;
    }
    static int rec(const std::string& fn, std::vector<double> args) {
        active()->calls.push_back({fn, std::move(args)});
        return fluid::OK;
    }
    // Each T gets its own static byte, so the three handle kinds have distinct addresses that stay
    // the same on every call.
    template <typename T>
    static T* handle() {
        static char storage;
        return reinterpret_cast<T*>(&storage);
    }
};

}  // namespace tolvo::test
