// The response surface of a property calculator: a local quadratic model of
// the calculator's outlet stream as a function of the inlet pressure P and of
// a second inlet variable X (the temperature in K for a fit with the
// temperature given, spec 1; the enthalpy in kJ/kg for a fit with the
// enthalpy given, spec 2), fitted around one reference inlet from rigorous
// flashes at the reference and at four plan points.
//
// Every fitted quantity y (outlet temperature; total and phase-block
// enthalpies; total and phase-block component flows) is predicted as
//   y = y_ref + c . (P - P0, (P - P0)^2, X - X0, (X - X0)^2),
// y_ref being the quantity in the reference outlet; there is no cross term.
// The plan points move one variable each: (dP-, 0), (0, dX-), (dP+, 0),
// (0, dX+). Flows are scaled per component by the ratio of the inlet's flow to
// the reference inlet's, so the surface describes the fraction of each
// component's inlet flow that leaves in each phase.
//
// Perturbation settings, one per variable (pressure, temperature, enthalpy):
//   mode 0  the variable is not perturbed; its coefficients are zero, so the
//           prediction does not depend on it;
//   mode 1  minus and plus its increment (0.02 bar, 0.01 K, 0.001 kJ/kg);
//   mode 2  to the ends of its interval, an end closer to the reference than
//           0.01 being replaced by the reference minus or plus 0.01.
// Any other mode is taken as mode 1. When the offsets make the design
// singular (an interval whose ends coincide, or a zero increment), which the
// factorisation of the design reports, the fit uses the default increments of
// mode 1 for every perturbed variable instead.
//
// Matrices are stored column by column, as the matrix helpers of common/
// expect. The stream record is the flowsheet's (properties/stream.hpp).
#pragma once

#include "common/matrix_utils.hpp"
#include "properties/stream.hpp"

#include <array>

namespace orv::properties {

class ResponseSurface {
public:
    static constexpr int kComponents = flowsheet::kComponentCount;  // rows of each flow matrix
    static constexpr int kTerms = 4;                                // terms of the surface

    // Default increments of perturbation mode 1 (bar, K, kJ/kg).
    static constexpr double kDefaultPressureIncrement = 0.02;
    static constexpr double kDefaultTemperatureIncrement = 0.01;
    static constexpr double kDefaultEnthalpyIncrement = 0.001;

    // Rows of the enthalpy deviations and coefficients, and the four flow sets.
    enum Part : int { kTotal = 0, kVapourBlock = 1, kLiquidBlock = 2, kWaterBlock = 3 };

    ResponseSurface() = default;

    // Perturbation settings.
    int pressure_mode = 1;
    int temperature_mode = 1;
    int enthalpy_mode = 1;
    double pressure_increment = kDefaultPressureIncrement;        // bar
    double temperature_increment = kDefaultTemperatureIncrement;  // K
    double enthalpy_increment = kDefaultEnthalpyIncrement;        // kJ/kg
    double pressure_low = 0.0, pressure_high = 0.0;               // bar, mode 2
    double temperature_low = 0.0, temperature_high = 0.0;         // K, mode 2
    double enthalpy_low = 0.0, enthalpy_high = 0.0;               // kJ/kg, mode 2

    // True once a refit has completed; a refit replaces the whole fit.
    bool fitted() const { return fitted_; }
    // 1 temperature given, 2 enthalpy given: the spec of the last refit.
    int spec() const { return spec_; }

    // Starts a fit for the spec around the reference inlet and its rigorous
    // outlet, and chooses the plan offsets around P0 = the inlet pressure and
    // X0 = its temperature (spec 1) or enthalpy (spec 2). Builds the design;
    // when it is singular, the plan falls back to the default increments.
    // Returns false (and the surface stays unfitted) when no regular design
    // results.
    bool BeginFit(int spec, const flowsheet::Stream& reference_inlet, const flowsheet::Stream& reference_outlet);

    // Inlet of plan point k (1 to 4): a copy of the reference inlet moved by
    // the point's offsets. Returns false when the point coincides with the
    // reference (an unperturbed variable): its outlet is the reference outlet.
    bool PlanInlet(int k, flowsheet::Stream* inlet) const;

    // Stores the deviations of plan point k's outlet (1 to 4) from the
    // reference outlet as column k of the deviation matrices. A phase block's
    // enthalpy deviation is 0 unless both outlets are MIXED and hold the
    // block: single-phase outlets carry no block enthalpies.
    void StoreDeviations(int k, const flowsheet::Stream& outlet);

    // Coefficients := deviations x inverse design; the surface is fitted.
    void FitCoefficients();

    // The surface's prediction of the outlet for the inlet. Returns false and
    // leaves the outlet untouched when the surface holds no fit.
    bool Evaluate(const flowsheet::Stream& inlet, flowsheet::Stream* outlet);

    // Whether the prediction `outlet` for `inlet` is one a flash could give:
    // a positive, finite temperature and, for each component, a share of its
    // inlet flow within kShareTolerance of 0 to 1 leaving in each phase
    // block and in all. Far from its reference a quadratic can predict
    // neither (a component leaving a separator at -124 % of its inlet flow,
    // a gas at 840 K). A share below 0 is set to 0 in the outlet, so that
    // no stream hands the package a composition below 0; one above 1 is
    // left as the fit gives it (a surface keeps the material only
    // approximately).
    static constexpr double kShareTolerance = 0.01;
    bool Holds(const flowsheet::Stream& inlet, flowsheet::Stream* outlet) const;

    // The fit, for reading.
    const flowsheet::Stream& reference_inlet() const { return reference_inlet_; }
    const flowsheet::Stream& reference_outlet() const { return reference_outlet_; }
    double plan_dP(int k) const { return plan_dP_.at(k - 1); }  // k 1 to 4
    double plan_dX(int k) const { return plan_dX_.at(k - 1); }
    const std::array<double, kTerms>& terms() const { return terms_; }

private:
    // Plan offsets of one variable by its perturbation setting.
    struct Offsets {
        double minus = 0.0;
        double plus = 0.0;
        bool perturbed = true;
    };
    static Offsets offsets(int mode, double increment, double low, double high, double reference);
    void set_plan(Offsets p, Offsets x);
    MatrixStatus BuildDesign();
    double X_of(const flowsheet::Stream& s) const;

    bool fitted_ = false;
    int spec_ = 1;
    bool p_perturbed_ = true;
    bool x_perturbed_ = true;
    std::array<double, kTerms> plan_dP_{};
    std::array<double, kTerms> plan_dX_{};
    flowsheet::Stream reference_inlet_;
    flowsheet::Stream reference_outlet_;
    std::array<double, kTerms * kTerms> inverse_design_{};
    std::array<double, kTerms> temperature_deviations_{};
    std::array<double, 4 * kTerms> enthalpy_deviations_{};
    std::array<std::array<double, kComponents * kTerms>, 4> flow_deviations_{};
    std::array<double, kTerms> temperature_coefficients_{};
    std::array<double, 4 * kTerms> enthalpy_coefficients_{};
    std::array<std::array<double, kComponents * kTerms>, 4> flow_coefficients_{};
    std::array<double, kTerms> terms_{};
};

} // namespace orv::properties
