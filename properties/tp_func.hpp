// Local property models: one property of one phase at a given state, through
// the PVT package's PHASPROP, in the flowsheet's units, with as many
// derivatives as the caller asks for.
//
// Derivative modes (the last argument of Calc and RigCalc):
//   1 value only; 2 and temperature derivative; 3 and pressure derivative;
//   4 both; 5 both and the composition derivatives of components 1 to n.
// n is always the characterised component count of CharacterisationState,
// never the phase state's own count.
//
// Derivatives that the package does not give are one-sided finite
// differences: pressure (1 + r) p + 0.01 atm, temperature (1 + r) T + 1 K and,
// for component i, d = r x_i + 1 moles of i added to one mole of the phase and
// renormalised; r is 0.01 (0.03 for the isochoric heat capacity). The
// pressure derivatives of the conductivity, viscosity, heat capacities and
// density are the per-atm slope multiplied by 1.01325 (1013.25 for the
// density, which also turns g/cm3 into kg/m3); their consumers take them so.
//
// Phase codes: the package is handed the state's phase code when it is 1
// (liquid), 2 (vapour) or 3 (aqueous). Any other code (0, a mixed stream's
// code, reaches here when a unit loads a mixed stream into a phase state) is
// evaluated as vapour: a mixed state has no single phase to hand over, and
// callers that hold the phase blocks of a mixed stream (the property
// calculator's enthalpy) evaluate each block on its own instead.
//
// Without material to evaluate (no characterised component, or a composition
// that sums to zero or has zero mean molar mass) no package call is made and
// the fallback values of an ideal gas of 22 g/mol with the heat capacity of
// methane are returned.
#pragma once

#include "properties/phase_state.hpp"

#include <string>
#include <vector>

namespace orv::properties {

// The package errors of the local models ("WARNING DensFunc: ier = 1"):
// each warning line is printed the first time it comes and only counted
// after that, until TakeRepeatedWarnings, so that a run that hands the
// package the same refused state at every evaluation prints it once, not
// tens of thousands of times. The caller that knows where a calculation
// ends prints the counts.
struct RepeatedWarning {
    std::string line;  // as printed, without its line end
    long count = 0;    // times it came, the printed one included
};
// The warnings that came more than once since the last call, in the order
// they first came; the tally starts afresh (every warning is printed again
// the next time it comes).
std::vector<RepeatedWarning> TakeRepeatedWarnings();

// Kinds of local property model (TPFunc::TypeCode).
enum PropertyKind : int {
    kNoProperty = 0,
    kThermalConductivity = 1,
    kViscosity = 2,
    kHeatCapacity = 3,
    kIsochoricHeatCapacity = 4,
    kEnthalpy = 5,
    kDensity = 6,
    kEntropy = 7
};

class TPFunc {
public:
    TPFunc() = default;
    virtual ~TPFunc() = default;
    TPFunc(const TPFunc&) = default;
    TPFunc& operator=(const TPFunc&) = default;
    TPFunc(TPFunc&&) = default;
    TPFunc& operator=(TPFunc&&) = default;

    virtual int TypeCode() const { return kNoProperty; }

    // Evaluates the model at the state (a copy; nothing reaches the caller)
    // and writes the result record. Before the first characterisation it
    // prints "FATAL ERROR IN TPFunc::Calc, CHARACTERISATION NOT DONE, CALL
    // DoChar" and leaves the result record untouched. The int plays no part
    // (callers pass 1).
    void Calc(PhaseState state, int unused, int mode);

    // The evaluation itself; the base model evaluates nothing. Entries that
    // the mode does not ask for keep the values of an earlier evaluation.
    virtual void RigCalc(PhaseState state, int mode);

    // Inverse evaluation: the temperature (which = 1) or else the pressure at
    // which the model's value equals the value now held in the result record,
    // by Newton's method from the state's temperature or pressure. Before the
    // first characterisation it prints "FATAL ERROR IN TPFunc::InvCalc,
    // CHARACTERISATION NOT DONE, CALL DoChar" and returns 0. The int plays no
    // part (callers pass 1).
    double InvCalc(PhaseState state, int unused, int which);

    // The Newton iteration of InvCalc. It stops when |target - F| /
    // (|target| + 0.1) falls below the characterisation's inverse tolerance,
    // or after the inverse iteration limit + 1 evaluations with the warning
    // "*** Warning, iteration not converged for TPFunc::InvRigCalc"; a model
    // that is flat at an iterate (zero or non-finite derivative) stops with a
    // warning and the result 0. The value and the two derivatives of the
    // result record are restored; the temperature (K) or pressure (bar)
    // found is returned.
    double InvRigCalc(PhaseState state, int which);

    // Value and derivatives of the last evaluation.
    TPResult result;

    // Members of a local linear model of the property: a reference result,
    // the number of evaluations it may serve and a counter (-1: not built).
    // The model is governed by the characterisation's linear-model setting
    // (LMVAR); nothing builds or evaluates it.
    TPResult linear_reference;
    int linear_limit = 20;
    int linear_count = -1;
};

// Thermal conductivity: package mW/(m K) / 1e6.
class TCondFunc : public TPFunc {
public:
    int TypeCode() const override { return kThermalConductivity; }
    void RigCalc(PhaseState state, int mode) override;
};

// Viscosity: package cP / 1e6.
class ViscFunc : public TPFunc {
public:
    int TypeCode() const override { return kViscosity; }
    void RigCalc(PhaseState state, int mode) override;
};

// Isobaric heat capacity, kJ/(kg K).
class CpFunc : public TPFunc {
public:
    int TypeCode() const override { return kHeatCapacity; }
    void RigCalc(PhaseState state, int mode) override;
};

// Isochoric heat capacity, kJ/(kg K): Cp / (Cp/Cv). A package error keeps the
// value, ratio and Joule-Thomson coefficient of the previous evaluation.
class CvFunc : public TPFunc {
public:
    int TypeCode() const override { return kIsochoricHeatCapacity; }
    void RigCalc(PhaseState state, int mode) override;

    double cp_cv_ratio = 0.0;    // Cp/Cv of the last evaluation
    double joule_thomson = 0.0;  // K/bar, of the last evaluation
};

// Enthalpy, kJ/kg. Temperature derivative Cp/M, pressure derivative
// -(Cp/M) x Joule-Thomson coefficient (kJ/kg per bar), both from the same
// package call; composition derivatives by differences with r = a = 0.03.
class hFunc : public TPFunc {
public:
    int TypeCode() const override { return kEnthalpy; }
    void RigCalc(PhaseState state, int mode) override;
};

// Specific entropy, kJ/(kg K), on the package's reference (ideal gas at
// 273.15 K and 1 atm); temperature derivative Cp/(M T) from the same call.
// No pressure or composition derivative is formed. A composition without
// material gives 0.
class sFunc : public TPFunc {
public:
    int TypeCode() const override { return kEntropy; }
    void RigCalc(PhaseState state, int mode) override;
};

// Density, kg/m3, with all derivatives from one package call.
class DensFunc : public TPFunc {
public:
    int TypeCode() const override { return kDensity; }
    void RigCalc(PhaseState state, int mode) override;

    double compressibility = 0.0;  // Z of the last evaluation (1 for the fallback ideal gas)
};

} // namespace orv::properties
