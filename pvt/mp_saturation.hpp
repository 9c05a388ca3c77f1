// Multiphase saturation pressure: the pressure at given temperature at which
// a new phase forms in a feed that may already hold two (a hydrocarbon and
// an aqueous phase). The residual of the search is the modified
// tangent-plane distance of the incipient phase against the phase(s)
// present (Michelsen 1982; Michelsen and Mollerup 2007, ch. 12): negative
// where a new phase forms, positive where none does. The pressure is
// bracketed by factors of 1.5 from 100 atm, then refined by bisection and
// regula falsi; a regula-falsi move below the tolerance is confirmed by one
// evaluation beyond it that closes the bracket, or the search bisects.
//
// Units: T K, P atm, H/R in K, S/R dimensionless, V/R in K/atm. Slot arrays
// are (46, 3) by columns as in pvt/mp_flash.hpp. The outcome of the last
// search (evaluations, bracket) is in pvt::state().mp.sat_last.
//
// Bad input (a component count outside 1..46 or other than the one the
// equation of state was set up for, a temperature that is not positive and
// finite, a feed without a positive finite sum, arrays shorter than needed)
// is refused with orv::FatalError naming the routine.
#pragma once

#include <span>

namespace orv::pvt {

// Limits of the pressure search.
inline constexpr double kSatStart = 100.0;        // atm, the first pressure evaluated
inline constexpr double kSatFactor = 1.5;         // bracketing factor
inline constexpr double kSatPmin = 0.1;           // atm
inline constexpr double kSatPmax = 5000.0;        // atm
inline constexpr int kSatEvaluations = 100;       // phase-state evaluations per search
inline constexpr double kSatTolerance = 1e-4;     // relative bracket or move at convergence
// Successive substitutions of the starting split.
inline constexpr int kSatSubstitutions = 6;
// Tangent-plane distances smaller than this are those of the trivial
// solution and count as 0.
inline constexpr double kSatTrivialDistance = 1e-9;

// The entry: the saturation pressure P (out) of Z at T. Outputs as TPFLASHM
// fills them: the phases present at saturation with their fractions and the
// incipient phase in the last slot with fraction 0 (NPH 2 or 3). IER 1
// when the search failed; nothing is written then (P included).
void TBFLASHM(int NC, std::span<const double> Z, std::span<double> X1, std::span<double> X2,
              std::span<double> X3, double& P, double T, double& ZF1, double& ZF2, double& ZF3,
              double& BETA1, double& BETA2, int& NPH, int& IER);

// The search: P (out) at which a new phase forms in Z at T. X (46 x 3),
// BETA, ITYPE, ZFAC (3 each) receive the saturated state: the phases
// present and the incipient phase in slot NPH (fraction 0). IPROP odd: H, S,
// V of that state. IFAIL 1: the pressure left [0.1, 5000] atm, the
// evaluation limit was reached, a distance or pressure was not finite, no
// incipient phase was found, or the multiphase PT flash finds more phases
// at the stable end of the bracket than the search did; 2: a phase-state
// evaluation failed (its IER in IER).
void SATPM(int IPROP, int NC, double T, double& P, std::span<const double> Z,
           std::span<double> BETA, std::span<double> X, std::span<int> ITYPE,
           std::span<double> ZFAC, int& NPH, int& IER, int ITRACE, double& H, double& V,
           double& S, int& IFAIL);

// The phase state of the normalised feed ZN at T and P and the distance of
// a trial phase from it. BETA (2) and X (slots 1 and 2 of a 46 x 3 array)
// receive the state: the feed alone (NPH 0, BETA (1, 0)) or a two-phase
// split (NPH 2). ISTAB 0: no new phase forms, TM >= 0 the larger distance
// of the two trials tested against slot 1 (0 for a trivial one); 1 or 2: a
// new phase forms, TM < 0 the distance of the trial that found it, or TM 0
// when the two-phase split itself is the new phase. W receives the
// stationary point of the trial whose distance is TM (normalised), or
// zeros when there is none. IER 0.
void SATSTATE(int NC, double T, double P, std::span<const double> ZN, std::span<double> BETA,
              std::span<double> X, int ITRACE, int& NPH, int& IER, int& ISTAB, double& TM,
              std::span<double> W);

} // namespace orv::pvt
