// The working record of one process stream and the operations on its flows.
//
// Units of measure: pressure in bar, temperature in K, enthalpy in kJ/kg and
// component mass flows in ton/h. The record is copied by value wherever it
// is handed on; the stream table (stream_table.hpp) keeps the part of it that
// lives between unit calculations.
//
// The record and the stream table are the flowsheet's vocabulary and keep
// its namespace; they live in the property layer, below the flowsheet,
// because the property calculator reads and writes them too.
#pragma once

#include <array>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace orv::flowsheet {

class StreamTable;

// Number of components of every stream, in the component order of the
// property calculator's tables.
inline constexpr int kComponentCount = 19;

// Phase codes of a stream record.
inline constexpr int kMixed = 0;
inline constexpr int kLiquid = 1;
inline constexpr int kVapor = 2;
inline constexpr int kWater = 3;

// The phase word of a phase code ("MIXED", "LIQUID", "VAPOR", "WATER"), or
// nullptr for a code outside 0 to 3.
const char* PhaseWord(int phase);

using ComponentFlows = std::array<double, kComponentCount>;

// One phase of a flashed stream, filled only by the property calculator.
struct PhaseBlock {
    int present = 0;          // 1 when the phase exists
    double enthalpy = 0.0;    // kJ/kg
    ComponentFlows flows{};   // ton/h
};

struct Stream {
    int phase_known = 0;      // 1 when the phase code is valid
    int phase = kMixed;       // kMixed, kLiquid, kVapor or kWater
    int pressure_known = 0;   // 1 when the pressure is valid
    double pressure = 0.0;    // bar
    int temperature_known = 0;
    double temperature = 0.0; // K
    int enthalpy_known = 0;
    double enthalpy = 0.0;    // kJ/kg
    ComponentFlows flows{};   // component mass flows, ton/h
    ComponentFlows mole_fractions{};  // written by the property calculator
    ComponentFlows mass_fractions{};  // written by the property calculator
    PhaseBlock liquid;
    PhaseBlock vapour;
    PhaseBlock water;

    // Clears the flags, phase code, pressure, temperature, enthalpy and
    // flows; the fractions and phase blocks keep their contents.
    void Clear() {
        phase_known = 0;
        phase = kMixed;
        pressure_known = 0;
        pressure = 0.0;
        temperature_known = 0;
        temperature = 0.0;
        enthalpy_known = 0;
        enthalpy = 0.0;
        flows.fill(0.0);
    }

    // True only when the pressure-known flag is exactly 1: units calculate
    // an inlet only then.
    bool PressureKnown() const { return pressure_known == 1; }

    // Copies row n of the table into the record (flags and phase code by
    // truncation) and raises the table's count to n. Throws orv::FatalError
    // for n outside 1 to 500.
    void Load(StreamTable& table, int n);

    // Copies the record's flags, phase code, pressure, temperature, enthalpy
    // and flows into row n and raises the table's count to n. Throws
    // orv::FatalError for n outside 1 to 500 (after printing the overflow
    // message for n above 500).
    void Store(StreamTable& table, int n) const;

    // One trace line: name, phase word, pressure, temperature, enthalpy and
    // total flow; unknown values print as blanks.
    void Print(std::string_view name, std::ostream& out) const;
    void Print(std::string_view name) const;  // on standard output

    double TotalFlow() const;                 // ton/h
    void ScaleFlows(double factor);
    // Scales the flows so that they sum to total. A record whose flows sum to
    // zero has no factor: its flows are left unchanged.
    void SetTotalFlow(double total);
    // Sum of the flows of the phase block (1 liquid, 2 vapour, 3 water); 0
    // when the block is absent or the phase is not one of the three.
    double PhaseFlow(int phase_code) const {
        const PhaseBlock* block = Block(phase_code);
        if (block == nullptr || block->present == 0) return 0.0;
        double total = 0.0;
        for (double f : block->flows) total += f;
        return total;
    }
    void ScalePhaseFlows(int phase, double factor);

    // Convergence measure of tear streams: pressure + temperature +
    // |enthalpy| + the sum of the flows, flags not consulted.
    double Signature() const;

    // The phase block of phase 1, 2 or 3; nullptr otherwise.
    const PhaseBlock* Block(int phase_code) const {
        switch (phase_code) {
        case kLiquid: return &liquid;
        case kVapor: return &vapour;
        case kWater: return &water;
        default: return nullptr;
        }
    }
    PhaseBlock* Block(int phase_code) {
        return const_cast<PhaseBlock*>(std::as_const(*this).Block(phase_code));
    }
};

// The destination's flows become the source's; nothing else changes.
void CopyFlows(Stream source, Stream* destination);
// Destination flows = a flows + b flows.
void AddFlows(Stream a, Stream b, Stream* destination);
// Part flows = fraction x source flows; rest flows = source flows - part
// flows; nothing else of part and rest changes.
void SplitFlows(Stream source, double fraction, Stream* part, Stream* rest);
// One phase (1 liquid, 2 vapour, 3 water) of a stream as a stream of its
// own: a copy of a single-phase source of that phase, the phase block of a
// MIXED source, or a cleared record when the phase is absent.
inline void GetPhaseStream(Stream source, int phase, Stream* destination) {
    if (source.phase != kMixed) {
        // A single-phase stream is either wholly the phase asked for or
        // none of it; the phase-known flag is not consulted.
        if (source.phase == phase) {
            *destination = source;
        } else {
            destination->Clear();
        }
        return;
    }
    const PhaseBlock* block = source.Block(phase);
    if (block == nullptr || block->present == 0) {
        destination->Clear();
        return;
    }
    destination->phase = phase;
    destination->phase_known = 1;
    destination->pressure = source.pressure;
    destination->pressure_known = 1;
    destination->temperature = source.temperature;
    destination->temperature_known = 1;
    destination->enthalpy_known = 1;
    destination->enthalpy = block->enthalpy;
    destination->flows = block->flows;
}

} // namespace orv::flowsheet
