// The package's entries end to end: a natural gas with a C7+ plus fraction
// is characterised and written (WEAVEFLU), loaded (INITIA), flashed at given
// pressure and temperature or enthalpy (FLASHDRV) and given its phase
// properties (PHASPROP). Results are checked against invariants: material
// balance, equal fugacities, the PT temperature recovered by a PH flash at
// the PT enthalpy, Cp = dH/dT and the density derivatives against finite
// differences. Refused input and calculations the package does not provide
// must give an error code and their message, never a crash.
#include "pvt/interface.hpp"

#include "common/channels.hpp"
#include "common/error.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/eos_params.hpp"
#include "pvt/tp_flash.hpp"
#include "pvt/state.hpp"
#include "pvt/weave.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace orv::pvt {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kAtmPerBar = 1.0 / 1.01325;

// One component of a fluid handed to WEAVEFLU: code, mole fraction, molar
// mass (g/mol), Pc (atm), Tc (K), acentric factor, liquid density (g/cm3),
// Tb (K). Zeros let the characterisation take database values.
struct Comp {
    int code;
    double z, M, Pc, Tc, omega, rho, Tb;
};

// A lean natural gas in mole fractions, with a C7+ plus fraction of molar
// mass 140 g/mol and density 0.78 g/cm3 (defined components from the
// database).
const std::vector<Comp> kNaturalGas = {
    {202, 0.005, 0, 0, 0, 0, 0, 0}, {203, 0.012, 0, 0, 0, 0, 0, 0},
    {101, 0.800, 0, 0, 0, 0, 0, 0}, {102, 0.075, 0, 0, 0, 0, 0, 0},
    {103, 0.040, 0, 0, 0, 0, 0, 0}, {104, 0.008, 0, 0, 0, 0, 0, 0},
    {105, 0.012, 0, 0, 0, 0, 0, 0}, {106, 0.005, 0, 0, 0, 0, 0, 0},
    {107, 0.005, 0, 0, 0, 0, 0, 0}, {108, 0.006, 0, 0, 0, 0, 0, 0},
    {7, 0.032, 140.0, 0, 0, 0, 0.78, 0}};
constexpr int kGasDefined = 10;   // N2 .. C6
constexpr int kGasPseudo = 6;     // pseudo-components the plus fraction is lumped into

// Defined components given with their properties (mode 1).
const Comp kC1{101, 0, 16.043, 45.4, 190.6, 0.008, 0.300, 111.7};
const Comp kC3{103, 0, 44.097, 41.9, 369.8, 0.152, 0.507, 231.1};
const Comp kH2O{201, 0, 18.015, 218.0, 647.3, 0.344, 0.999, 373.2};
const Comp kMeOH{901, 0, 32.042, 79.9, 512.6, 0.565, 0.796, 337.7};
// n-heptane and n-decane as carbon-number fractions with their own properties.
const Comp kC7{7, 0, 100.204, 27.0, 540.2, 0.350, 0.688, 371.6};
const Comp kC10{10, 0, 142.285, 20.8, 617.7, 0.490, 0.734, 447.3};

Comp with_z(Comp c, double z) {
    c.z = z;
    return c;
}

// A flash result as FLASHDRV returns it.
struct Flash {
    int ier = -99;
    int nph = 0;
    double P = 0.0;
    double T = 0.0;
    double POUT = 0.0;
    std::array<int, 3> iphase{};
    std::array<double, 3> beta{};
    std::array<double, NMX * 3> X{};
    std::vector<double> z;

    std::span<const double> x(int position) const {
        return std::span<const double>(X).subspan(static_cast<std::size_t>(position) * NMX,
                                                  static_cast<std::size_t>(NMX));
    }
    // Position of the phase with this code, -1 when absent.
    int position_of(int code) const {
        for (int k = 0; k < nph; ++k) {
            if (iphase[static_cast<std::size_t>(k)] == code) return k;
        }
        return -1;
    }
};

// Every property of every phase code.
PhasPropRequest everything() {
    PhasPropRequest r;
    for (auto* flags : {&r.density, &r.density_dP, &r.density_dT, &r.density_dx, &r.viscosity,
                        &r.enthalpy, &r.heat_capacity, &r.conductivity, &r.entropy, &r.cp_cv,
                        &r.sound_speed, &r.joule_thomson}) {
        flags->fill(1);
    }
    r.interfacial_tension = 1;
    return r;
}

class PackageInterface : public ::testing::Test {
protected:
    PackageInterface() {
        state().reset();
        io::channels().reset();
        int ier = -1;
        OPENOUT(0, "", 30, 40, ier);
        EXPECT_EQ(ier, 0);
    }
    ~PackageInterface() override {
        io::channels().reset();
        state().reset();
    }

    // Characterises one fluid into the file `name`; WEAVEFLU's IER. MODE 0
    // splits the plus fraction into `pseudo` components.
    int weave(const std::string& name, const std::vector<Comp>& comps, int mode,
              int pseudo = kGasPseudo) {
        auto in = std::make_unique<WeaveInputs>();
        in->WEIGHT[0] = 1.0;
        in->MODE[0] = mode;
        in->PLUS1[0] = 1;
        in->PLUS3[0] = pseudo;
        in->NCF[0] = static_cast<int>(comps.size());
        for (std::size_t j = 0; j < comps.size(); ++j) {
            const Comp& c = comps[j];
            in->CODES[0][j] = c.code;
            in->ZF[0][j] = c.z;
            in->MF[0][j] = c.M;
            in->PCF[0][j] = c.Pc;
            in->TCF[0][j] = c.Tc;
            in->OMF[0][j] = c.omega;
            in->DF[0][j] = c.rho;
            in->TBF[0][j] = c.Tb;
        }
        const std::array<std::string, 6> files = {name, "S1.CHR", "S2.CHR", "S3.CHR", "S4.CHR",
                                                  "S5.CHR"};
        const std::array<std::string, 5> tags = {"EXT1", "EXT2", "EXT3", "EXT4", "EXT5"};
        woven_ = std::make_unique<WovenComposition>();
        int ier = -99;
        WEAVEFLU(files, 1, 2, *in, tags, *woven_, ier);
        return ier;
    }

    // Loads a characterisation file; INITIA's IER.
    int load(const std::string& name, int iflash = 0, int imodel = 0, int iauto = 0,
             double tol = 1e-12, int maxit = 100) {
        iflash_ = iflash;
        imodel_ = imodel;
        int ier = -99;
        INITIA(name, iflash_, imodel_, 0, nc_, z_, tol, maxit, iauto, ier);
        return ier;
    }

    void load_natural_gas() {
        ASSERT_EQ(weave("GAS.CHR", kNaturalGas, 0), 0);
        ASSERT_EQ(load("GAS.CHR"), 0);
    }

    // FLASHDRV on the loaded feed (or the given one) at P (atm).
    Flash flash(int mode, double P, double spec, double T0 = 250.0,
                std::vector<double> feed = {}) {
        Flash f;
        f.z = feed.empty() ? std::vector<double>(z_.begin(), z_.begin() + nc_) : std::move(feed);
        f.P = P;
        f.T = T0;
        int iopt = 0;
        FLASHDRV(mode, f.P, spec, static_cast<int>(f.z.size()), f.z, iopt, f.T, f.nph, f.iphase,
                 f.beta, f.X, f.POUT, f.ier);
        return f;
    }

    PhasPropResult props(const Flash& f, const PhasPropRequest& request, int& ier) {
        PhasPropResult r;
        PHASPROP(nc_, f.nph, f.POUT, f.T, f.iphase, f.X, f.beta, request, r, ier);
        return r;
    }

    // Molar enthalpy (J/mol) of the feed of a flash result.
    double enthalpy_of(const Flash& f) {
        PhasPropRequest request;
        request.enthalpy.fill(1);
        int ier = -1;
        const PhasPropResult r = props(f, request, ier);
        EXPECT_EQ(ier, 0);
        double h = 0.0;
        for (int k = 0; k < f.nph; ++k) h += f.beta[static_cast<std::size_t>(k)] * r.enthalpy[static_cast<std::size_t>(k)];
        return h;
    }

    // A single phase of the loaded fluid with composition x as a flash
    // result at P and T.
    Flash single_phase(int code, const std::vector<double>& x, double P, double T) {
        Flash f;
        f.ier = 0;
        f.nph = 1;
        f.POUT = P;
        f.T = T;
        f.iphase = {code, 0, 0};
        f.beta = {1.0, 0.0, 0.0};
        std::copy(x.begin(), x.end(), f.X.begin());
        return f;
    }

    static std::string message_file() {
        std::ifstream in("QARN.RTN");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::unique_ptr<WovenComposition> woven_;
    int iflash_ = 0;
    int imodel_ = 0;
    int nc_ = 0;
    std::array<double, NMX> z_{};
    test::ScopedTempDir dir_;
};

// Largest |ln f_i(liquid) - ln f_i(vapour)| of a two-phase result.
double fugacity_mismatch(const Flash& f, int nc) {
    std::array<std::array<double, NMX>, 2> lnf{};
    for (int k = 0; k < 2; ++k) {
        std::vector<double> x(f.x(k).begin(), f.x(k).begin() + nc);
        EosVector lnphi{};
        EosResultVector res{};
        int indicator = 0;
        double P = f.POUT;
        double Z = 0.0;
        EOSFUG(1, kRootGibbs, indicator, f.T, P, Z, x, lnphi, {}, {}, {}, res);
        for (int i = 0; i < nc; ++i) lnf[k][i] = std::log(x[i]) + lnphi[i];
    }
    double worst = 0.0;
    for (int i = 0; i < nc; ++i) worst = std::max(worst, std::abs(lnf[0][i] - lnf[1][i]));
    return worst;
}

// The gas is characterised, written and loaded; a PT flash in the two-phase
// region returns a labelled liquid and vapour in equilibrium that balance
// the feed, with their densities, caloric and transport properties; a PH
// flash at the enthalpy of that result returns its temperature and split.
TEST_F(PackageInterface, NaturalGasCharacterisedLoadedAndFlashedAtPTAndPH) {
    ASSERT_EQ(weave("GAS.CHR", kNaturalGas, 0), 0);
    ASSERT_EQ(woven_->NC, kGasDefined + kGasPseudo);
    ASSERT_EQ(load("GAS.CHR"), 0);
    ASSERT_EQ(nc_, kGasDefined + kGasPseudo);
    double sum = 0.0;
    for (int i = 0; i < nc_; ++i) {
        EXPECT_NEAR(z_[i], woven_->Z[0][i], 1e-6) << i;
        sum += z_[i];
    }
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_EQ(state().flash.flash_kind, kFlashKindTwoPhase);
    EXPECT_EQ(state().eos.model, kEosSrk);

    // 40 bar and -20 C lie inside the gas's two-phase region.
    const double P = 40.0 * kAtmPerBar;
    const double T = 253.15;
    const Flash pt = flash(kFlashPT, P, T, 999.0);
    ASSERT_EQ(pt.ier, 0) << message_file();
    ASSERT_EQ(pt.nph, 2);
    EXPECT_EQ(pt.P, P);
    EXPECT_EQ(pt.POUT, P);
    EXPECT_EQ(pt.T, T);
    const int liq = pt.position_of(1);
    const int vap = pt.position_of(2);
    ASSERT_GE(liq, 0);
    ASSERT_GE(vap, 0);
    const auto l = static_cast<std::size_t>(liq);
    const auto v = static_cast<std::size_t>(vap);
    EXPECT_GT(pt.beta[v], 0.8);  // the gas condenses a little liquid
    EXPECT_NEAR(pt.beta[l] + pt.beta[v], 1.0, 1e-14);
    EXPECT_EQ(pt.beta[2], 0.0);
    for (int i = 0; i < nc_; ++i) {
        EXPECT_NEAR(pt.beta[l] * pt.x(liq)[i] + pt.beta[v] * pt.x(vap)[i], z_[i], 1e-10) << i;
    }
    EXPECT_LT(fugacity_mismatch(pt, nc_), 1e-8);

    int ier = -1;
    const PhasPropResult r = props(pt, everything(), ier);
    ASSERT_EQ(ier, 0) << message_file();
    // Liquid denser and more viscous than the vapour, every value physical.
    EXPECT_GT(r.density[l], 0.45);
    EXPECT_LT(r.density[l], 0.80);
    EXPECT_GT(r.density[v], 0.02);
    EXPECT_LT(r.density[v], 0.08);
    EXPECT_GT(r.viscosity[l], 5.0 * r.viscosity[v]);
    EXPECT_GT(r.viscosity[v], 0.005);
    EXPECT_LT(r.viscosity[v], 0.03);
    EXPECT_GT(r.conductivity[l], r.conductivity[v]);
    EXPECT_GT(r.conductivity[v], 10.0);
    EXPECT_LT(r.conductivity[v], 100.0);
    EXPECT_GT(r.M[l], r.M[v]);
    EXPECT_LT(r.enthalpy[l], r.enthalpy[v]);  // condensing releases heat
    for (std::size_t k : {l, v}) {
        EXPECT_GT(r.heat_capacity[k], 30.0) << k;
        EXPECT_LT(r.heat_capacity[k], 400.0) << k;
        EXPECT_GT(r.Z[k], 0.0) << k;
        EXPECT_GT(r.sound_speed[k], 100.0) << k;
        EXPECT_GT(r.cp_cv[k], 1.0) << k;
        EXPECT_TRUE(std::isfinite(r.entropy[k])) << k;
    }
    EXPECT_GT(r.interfacial_tension[0], 0.5);  // liquid-vapour
    EXPECT_LT(r.interfacial_tension[0], 20.0);
    EXPECT_EQ(r.interfacial_tension[1], 0.0);  // no water phase
    EXPECT_EQ(r.interfacial_tension[2], 0.0);

    // PH at the PT enthalpy, from a poor initial temperature.
    const double H = pt.beta[l] * r.enthalpy[l] + pt.beta[v] * r.enthalpy[v];
    const Flash ph = flash(kFlashPH, P, H, 400.0);
    ASSERT_EQ(ph.ier, 0) << message_file();
    EXPECT_NEAR(ph.T, T, 1e-6);
    ASSERT_EQ(ph.nph, 2);
    const int pl = ph.position_of(1);
    ASSERT_GE(pl, 0);
    EXPECT_NEAR(ph.beta[static_cast<std::size_t>(pl)], pt.beta[l], 1e-7);
    for (int i = 0; i < nc_; ++i) EXPECT_NEAR(ph.x(pl)[i], pt.x(liq)[i], 1e-7) << i;
}

// Over one-phase and two-phase states, the PH flash at the enthalpy of the
// PT flash returns the PT temperature and phase count, and a feed that does
// not sum to one is normalised in the caller's array.
TEST_F(PackageInterface, PHFlashReturnsTheTemperatureOfThePTFlash) {
    load_natural_gas();
    struct Case {
        double P_bar, T_K;
        int phases;
    };
    const Case cases[] = {
        {40.0, 550.0, 1},   // gas
        {400.0, 300.0, 1},  // dense gas
        {500.0, 250.0, 1},  // dense liquid-like phase
        {40.0, 253.15, 2},  // retrograde condensate
        {5.0, 250.0, 2},    // low pressure, more liquid
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.P_bar) + " bar, " + std::to_string(c.T_K) + " K");
        std::vector<double> feed(z_.begin(), z_.begin() + nc_);
        for (double& v : feed) v *= 3.0;
        const Flash pt = flash(kFlashPT, c.P_bar * kAtmPerBar, c.T_K, 0.0, feed);
        ASSERT_EQ(pt.ier, 0) << message_file();
        EXPECT_EQ(pt.nph, c.phases);
        for (int i = 0; i < nc_; ++i) EXPECT_NEAR(pt.z[i], z_[i], 1e-15);
        const double H = enthalpy_of(pt);
        const Flash ph = flash(kFlashPH, c.P_bar * kAtmPerBar, H, 300.0);
        ASSERT_EQ(ph.ier, 0) << message_file();
        EXPECT_NEAR(ph.T, c.T_K, 1e-6);
        EXPECT_EQ(ph.nph, c.phases);
        EXPECT_NEAR(enthalpy_of(ph), H, 1e-6 * std::abs(H) + 1e-6);
    }
}

// One component let down into its two-phase region under both flash
// kinds: liquid propane of the gas's components (every other one absent)
// from 30 bar and 320 K to 5, 10 and 13 bar, and water of the
// methane/n-decane/water fluid from 10 bar and 175 C to 1, 2 and 7 bar.
// The answer is its liquid (for water, the water) and its vapour of one
// composition at its saturation temperature, labelled by their own roots,
// and the phase properties give back the enthalpy (entropy) the flash was
// asked for: each phase's caloric values and density come from the root
// its letter names, as the two roots are equally stable there. (Water's
// two positions once both took the vapour root: a valve letting boiling
// water down gave steam's enthalpy to its water, and its run ended -926.)
TEST_F(PackageInterface, OneComponentLetDownKeepsItsEnthalpyThroughThePackage) {
    struct Case {
        const char* file;
        int code;          // the component's code
        double T0, bar0;   // the liquid let down
        std::vector<double> bars;
        int liquid_code;   // phase code of the liquid
    };
    ASSERT_EQ(weave("GAS.CHR", kNaturalGas, 0), 0);
    ASSERT_EQ(weave("MDW.CHR", {with_z(kH2O, 0.2), with_z(kC1, 0.5), with_z(kC10, 0.3)}, 1), 0);
    const Case cases[] = {{"GAS.CHR", 103, 320.0, 30.0, {5.0, 10.0, 13.0}, 1},
                          {"MDW.CHR", 201, 448.15, 10.0, {1.0, 2.0, 7.0}, 3}};
    for (const Case& c : cases) {
        for (const int iflash : {0, 1}) {
            ASSERT_EQ(load(c.file, iflash), 0);
            std::vector<double> pure(static_cast<std::size_t>(nc_), 0.0);
            for (std::size_t i = 0; i < pure.size(); ++i) {
                if (state().fluid.code[i] == c.code) pure[i] = 1.0;
            }
            const Flash liquid = flash(kFlashPT, c.bar0 * kAtmPerBar, c.T0, 0.0, pure);
            ASSERT_EQ(liquid.ier, 0);
            ASSERT_EQ(liquid.nph, 1);
            // (The multiphase kind once called the liquid propane a vapour:
            // its critical point, which decides, failed on the 1e-30 the
            // flash leaves of the absent components.)
            EXPECT_EQ(liquid.iphase[0], c.liquid_code);
            PhasPropRequest request;
            request.enthalpy.fill(1);
            request.entropy.fill(1);
            request.density.fill(1);
            int ier = -1;
            const PhasPropResult at_inlet = props(liquid, request, ier);
            for (const int mode : {kFlashPH, kFlashPS}) {
                const double spec = mode == kFlashPH ? at_inlet.enthalpy[0] : at_inlet.entropy[0];
                for (const double bar : c.bars) {
                    SCOPED_TRACE(std::string(c.file) +
                                 (iflash == 0 ? " two-phase" : " multiphase") +
                                 (mode == kFlashPH ? " PH " : " PS ") + std::to_string(bar) +
                                 " bar");
                    const Flash r = flash(mode, bar * kAtmPerBar, spec, 300.0, pure);
                    ASSERT_EQ(r.ier, 0) << message_file();
                    ASSERT_EQ(r.nph, 2);
                    const int l = r.position_of(c.liquid_code), v = r.position_of(2);
                    ASSERT_GE(l, 0);
                    ASSERT_GE(v, 0);
                    const auto ul = static_cast<std::size_t>(l), uv = static_cast<std::size_t>(v);
                    const PhasPropResult out = props(r, request, ier);
                    EXPECT_EQ(ier, 0);
                    double met = 0.0;
                    for (int k = 0; k < 2; ++k) {
                        const auto u = static_cast<std::size_t>(k);
                        met += r.beta[u] * (mode == kFlashPH ? out.enthalpy[u] : out.entropy[u]);
                    }
                    EXPECT_NEAR(met, spec, 1e-6 * std::abs(spec) + 1e-6);
                    // The vapour lies a heat of vaporisation (over 10
                    // kJ/mol) above the liquid, and is far lighter.
                    EXPECT_LT(out.enthalpy[ul] + 10000.0, out.enthalpy[uv]);
                    EXPECT_GT(out.density[ul], 10.0 * out.density[uv]);
                }
            }
        }
    }
}

// Cp is dH/dT and the density derivatives are those of the density, by
// central differences of PHASPROP's own values, for single phases of the
// gas; dρ/dx also for a component the phase does not hold, and when it is
// the only derivative requested.
TEST_F(PackageInterface, HeatCapacityAndDensityDerivativesMatchFiniteDifferences) {
    load_natural_gas();
    const std::vector<double> gas(z_.begin(), z_.begin() + nc_);
    // The gas without its heaviest pseudo-component.
    std::vector<double> stripped = gas;
    stripped[static_cast<std::size_t>(nc_ - 1)] = 0.0;
    double rest = 0.0;
    for (double v : stripped) rest += v;
    for (double& v : stripped) v /= rest;
    struct Case {
        const char* what;
        int code;
        const std::vector<double>* x;
        double P_atm, T_K;
    };
    const Case cases[] = {
        {"gas", 2, &gas, 40.0, 550.0},
        {"dense gas", 2, &gas, 400.0, 300.0},
        {"liquid-like", 1, &gas, 500.0, 250.0},
        {"gas without a component", 2, &stripped, 40.0, 550.0},
    };
    PhasPropRequest values;
    values.density.fill(1);
    values.enthalpy.fill(1);
    values.heat_capacity.fill(1);
    auto value = [&](const std::vector<double>& x, int code, double P, double T) {
        int ier = -1;
        const PhasPropResult r = props(single_phase(code, x, P, T), values, ier);
        EXPECT_EQ(ier, 0);
        return r;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double>& x = *c.x;
        int ier = -1;
        const PhasPropResult r = props(single_phase(c.code, x, c.P_atm, c.T_K), everything(), ier);
        ASSERT_EQ(ier, 0) << message_file();

        const double dT = 1e-3;
        const double cp = (value(x, c.code, c.P_atm, c.T_K + dT).enthalpy[0] -
                           value(x, c.code, c.P_atm, c.T_K - dT).enthalpy[0]) /
                          (2 * dT);
        EXPECT_NEAR(r.heat_capacity[0], cp, 1e-5 * cp);
        const double drho_dT = (value(x, c.code, c.P_atm, c.T_K + dT).density[0] -
                                value(x, c.code, c.P_atm, c.T_K - dT).density[0]) /
                               (2 * dT);
        EXPECT_NEAR(r.density_dT[0], drho_dT, 1e-5 * std::abs(drho_dT) + 1e-12);
        const double dP = 1e-3 * c.P_atm;
        const double drho_dP = (value(x, c.code, c.P_atm + dP, c.T_K).density[0] -
                                value(x, c.code, c.P_atm - dP, c.T_K).density[0]) /
                               (2 * dP);
        EXPECT_NEAR(r.density_dP[0], drho_dP, 1e-5 * std::abs(drho_dP) + 1e-12);

        // drho/dn_i at one mole: the density of (x + e e_i)/(1 + e).
        for (int i = 0; i < nc_; ++i) {
            const double e = 1e-6;
            auto shifted = [&](double step) {
                std::vector<double> y = x;
                y[static_cast<std::size_t>(i)] += step;
                for (double& v : y) v /= 1.0 + step;
                return value(y, c.code, c.P_atm, c.T_K).density[0];
            };
            // Forward difference where the component is absent.
            const double fd = x[static_cast<std::size_t>(i)] > 0.0
                                  ? (shifted(e) - shifted(-e)) / (2 * e)
                                  : (shifted(e) - r.density[0]) / e;
            const double tol = x[static_cast<std::size_t>(i)] > 0.0 ? 1e-5 : 1e-3;
            EXPECT_NEAR(r.density_dx[0][static_cast<std::size_t>(i)], fd,
                        tol * std::abs(fd) + 1e-9)
                << "component " << i;
        }

        // dρ/dx alone: computed, with the density.
        PhasPropRequest only_dx;
        only_dx.density_dx.fill(1);
        const PhasPropResult d = props(single_phase(c.code, x, c.P_atm, c.T_K), only_dx, ier);
        ASSERT_EQ(ier, 0);
        EXPECT_EQ(d.density[0], r.density[0]);
        for (int i = 0; i < nc_; ++i) EXPECT_EQ(d.density_dx[0][i], r.density_dx[0][i]);
    }
}

// Requests are taken by phase code and results given by position; a
// position whose code is not a phase gets its molar mass and nothing else,
// whatever an earlier call asked for.
TEST_F(PackageInterface, PhasePropertiesAreRequestedByCodeAndReturnedByPosition) {
    load_natural_gas();
    const Flash pt = flash(kFlashPT, 40.0 * kAtmPerBar, 253.15);
    ASSERT_EQ(pt.nph, 2);
    const auto l = static_cast<std::size_t>(pt.position_of(1));
    const auto v = static_cast<std::size_t>(pt.position_of(2));

    PhasPropRequest request;
    request.viscosity[1] = 1;  // vapour only
    request.density_dT[0] = 1;  // liquid only: switches its density on
    int ier = -1;
    PhasPropResult r = props(pt, request, ier);
    ASSERT_EQ(ier, 0);
    EXPECT_GT(r.viscosity[v], 0.0);
    EXPECT_EQ(r.viscosity[l], 0.0);
    EXPECT_GT(r.density[l], 0.0);
    EXPECT_LT(r.density_dT[l], 0.0);
    EXPECT_EQ(r.density[v], 0.0);
    EXPECT_GT(r.M[l], 0.0);
    EXPECT_GT(r.M[v], 0.0);

    Flash unknown = pt;
    unknown.iphase[l] = 0;
    r = props(unknown, everything(), ier);
    ASSERT_EQ(ier, 0);
    EXPECT_GT(r.M[l], 0.0);
    EXPECT_EQ(r.viscosity[l], 0.0);
    EXPECT_EQ(r.density[l], 0.0);
    EXPECT_EQ(r.enthalpy[l], 0.0);
    EXPECT_GT(r.viscosity[v], 0.0);
}

// The flash tolerance and iteration limit are validated into FlashControl;
// both bounds are exclusive.
TEST_F(PackageInterface, LoadValidatesTheFlashSettings) {
    ASSERT_EQ(weave("C1C3.CHR", {with_z(kC1, 0.9), with_z(kC3, 0.1)}, 1), 0);
    struct Case {
        double tol;
        int maxit;
        double TOL;
        int MAXIT;
    };
    const Case cases[] = {
        {0.01, 5, 1e-12, 20},  {1e-20, 1000, 1e-12, 20}, {0.0099, 6, 0.0099, 6},
        {1e-19, 999, 1e-19, 999}, {kNaN, -3, 1e-12, 20},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(load("C1C3.CHR", 0, 0, 0, c.tol, c.maxit), 0);
        EXPECT_EQ(state().flash.TOL, c.TOL) << c.tol;
        EXPECT_EQ(state().flash.MAXIT, c.MAXIT) << c.maxit;
    }
}

// IAUTO 1 chooses the flash and the model from the components present;
// IAUTO 0 keeps the caller's choice.
TEST_F(PackageInterface, AutomaticChoiceOfFlashAndModel) {
    struct Case {
        const char* file;
        std::vector<Comp> comps;
        int iauto;
        int IFLASH, IMODEL, kind, model;
    };
    const Case cases[] = {
        {"HC.CHR", {with_z(kC1, 0.9), with_z(kC3, 0.1)}, 1, 0, 0, kFlashKindTwoPhase, kEosSrk},
        {"WET.CHR", {with_z(kH2O, 0.1), with_z(kC1, 0.9)}, 1, 1, 0, kFlashKindMultiphase, kEosSrk},
        {"MEOH.CHR",
         {with_z(kMeOH, 0.05), with_z(kH2O, 0.05), with_z(kC1, 0.9)},
         1, 1, 1, kFlashKindMultiphase, kEosSrkHuronVidal},
        {"WET0.CHR", {with_z(kH2O, 0.1), with_z(kC1, 0.9)}, 0, 0, 0, kFlashKindTwoPhase, kEosSrk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(weave(c.file, c.comps, 1), 0);
        ASSERT_EQ(load(c.file, 0, 0, c.iauto), 0) << message_file();
        EXPECT_EQ(iflash_, c.IFLASH);
        EXPECT_EQ(imodel_, c.IMODEL);
        EXPECT_EQ(state().flash.flash_kind, c.kind);
        EXPECT_EQ(state().eos.model, c.model);
        EXPECT_EQ(nc_, static_cast<int>(c.comps.size()));
    }
}

// A file that cannot be read or holds more components than the package
// loads is refused with the read message, one without a component or with
// data the equation of state cannot take with its own message; the fluid
// loaded before stays loaded and can still be flashed.
TEST_F(PackageInterface, FailedLoadIsRefusedAndKeepsThePreviousFluid) {
    load_natural_gas();
    const int loaded = nc_;

    // 47 components: N2, CO2, H2S, C1 .. C6 and C7 .. C42.
    std::vector<Comp> big = {{202, 0.01, 28.014, 33.5, 126.2, 0.04, 0.81, 77.4},
                             {203, 0.01, 44.01, 72.8, 304.2, 0.225, 0.82, 194.7},
                             {204, 0.01, 34.08, 88.2, 373.2, 0.1, 0.80, 212.8}};
    for (int code = 101; code <= 108; ++code) big.push_back({code, 0.02, 0, 0, 0, 0, 0, 0});
    for (int n = 7; n <= 42; ++n) {
        big.push_back({n, 0.01, 14.0 * n - 4.0, 30.0 - 0.5 * n, 500.0 + 10.0 * n, 0.3 + 0.02 * n,
                       0.7 + 0.003 * n, 350.0 + 9.0 * n});
    }
    ASSERT_EQ(big.size(), 47u);
    // The weave writes the file but cannot read 47 components back.
    EXPECT_NE(weave("BIG.CHR", big, 1), 0);

    // Every fraction zero: nothing is retained.
    ASSERT_EQ(weave("ZERO.CHR", {with_z(kC1, 0.0), with_z(kC3, 0.0)}, 1), 0);
    // A C7 whose boiling point lies above its critical temperature: the
    // equation of state cannot be set up.
    ASSERT_EQ(weave("BADC7.CHR",
                    {with_z(kC1, 0.9), {7, 0.1, 96.0, 30.0, 540.0, 0.35, 0.73, 600.0}}, 1),
              0);
    ASSERT_EQ(weave("C1C3.CHR", {with_z(kC1, 0.9), with_z(kC3, 0.1)}, 1), 0);

    const std::string read_error = "-1\n Error in read of component data file\n";
    struct Case {
        const char* file;
        int nokij;
        std::string message;  // empty: the set-up's own message
    };
    const Case cases[] = {
        {"BIG.CHR", 0, read_error},
        {"MISSING.CHR", 0, read_error},
        {"ZERO.CHR", 0, "-1\n" + std::string(kMsgNoComponents) + "\n"},
        {"C1C3.CHR", -1, "-1\n" + std::string(kMsgKijCountsOnly) + "\n"},
        {"BADC7.CHR", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        iflash_ = 1;
        imodel_ = 1;
        int nc = -7;
        std::array<double, NMX> z{};
        int ier = -99;
        INITIA(c.file, iflash_, imodel_, c.nokij, nc, z, 1e-12, 100, 0, ier);
        EXPECT_EQ(ier, 1);
        if (c.message.empty()) {
            EXPECT_EQ(message_file().rfind("-1\n", 0), 0u) << message_file();
        } else {
            EXPECT_EQ(message_file(), c.message);
        }
        EXPECT_EQ(nc, -7);  // outputs and in/out arguments as they were
        EXPECT_EQ(iflash_, 1);
        EXPECT_EQ(imodel_, 1);
        EXPECT_EQ(state().fluid.NC, loaded);
        EXPECT_EQ(state().fluid.code[0], 202);
        EXPECT_EQ(state().eos.NC, loaded);
        EXPECT_EQ(state().flash.flash_kind, kFlashKindTwoPhase);
        EXPECT_EQ(state().eos.model, kEosSrk);
    }
    const Flash after = flash(kFlashPT, 40.0 * kAtmPerBar, 253.15,
                              0.0, std::vector<double>(z_.begin(), z_.begin() + loaded));
    EXPECT_EQ(after.ier, 0);
    EXPECT_EQ(after.nph, 2);
}

// Bad flash input gives an error code and its message, and no phase.
TEST_F(PackageInterface, BadFlashInputIsRefusedWithItsMessage) {
    load_natural_gas();
    const std::vector<double> feed(z_.begin(), z_.begin() + nc_);
    std::vector<double> zero(feed.size(), 0.0);
    std::vector<double> negative = feed;
    negative[0] = -0.1;
    std::vector<double> nan = feed;
    nan[3] = kNaN;
    const std::vector<double> short_feed(feed.begin(), feed.end() - 1);
    struct Case {
        const char* what;
        int mode;
        double P, spec;
        std::vector<double> z;
        std::string_view message;
    };
    const Case cases[] = {
        {"mode 0", 0, 10.0, 300.0, feed, kMsgFlashMode},
        {"mode 6", 6, 10.0, 300.0, feed, kMsgFlashMode},
        {"zero pressure", kFlashPT, 0.0, 300.0, feed, kMsgPressure},
        {"negative pressure", kFlashPH, -1.0, 0.0, feed, kMsgPressure},
        {"pressure NaN", kFlashPT, kNaN, 300.0, feed, kMsgPressure},
        {"zero temperature", kFlashPT, 10.0, 0.0, feed, kMsgTemperature},
        {"negative temperature", kFlashTb, 10.0, -5.0, feed, kMsgTemperature},
        {"enthalpy NaN", kFlashPH, 10.0, kNaN, feed, kMsgSpecification},
        {"vapour fraction above 1", kFlashPb, 10.0, 1.5, feed, kMsgVapourFraction},
        {"zero composition", kFlashPT, 10.0, 300.0, zero, kMsgComposition},
        {"negative fraction", kFlashPT, 10.0, 300.0, negative, kMsgComposition},
        {"fraction NaN", kFlashPH, 10.0, -1000.0, nan, kMsgComposition},
        {"component count", kFlashPT, 10.0, 300.0, short_feed, kMsgComponentCount},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Flash f = flash(c.mode, c.P, c.spec, 300.0, c.z);
        EXPECT_EQ(f.ier, kEntryFailed);
        EXPECT_EQ(f.nph, 0);
        EXPECT_EQ(message_file(), "-1\n" + std::string(c.message) + "\n");
    }

    // Nothing loaded.
    state().reset();
    int ier = -1;
    OPENOUT(0, "", 30, 40, ier);
    const Flash f = flash(kFlashPT, 10.0, 300.0, 300.0, feed);
    EXPECT_EQ(f.ier, kEntryFailed);
    EXPECT_EQ(message_file(), "-1\n" + std::string(kMsgNotLoaded) + "\n");
}

// A PH or PS flash that fails names its mode and gives the flash's own
// reason on the same line of the message file.
TEST_F(PackageInterface, FailedPhAndPsFlashesSayWhichAndWhy) {
    load_natural_gas();
    const std::vector<double> feed(z_.begin(), z_.begin() + nc_);
    for (const int mode : {static_cast<int>(kFlashPH), static_cast<int>(kFlashPS)}) {
        SCOPED_TRACE(mode);
        const Flash f = flash(mode, 10.0, 1e9, 300.0, feed);
        EXPECT_EQ(f.ier, 1);
        EXPECT_EQ(f.nph, 0);
        const std::string expected =
            "-1\n" + std::string(mode == kFlashPH ? kMsgPhNotConverged : kMsgPsNotConverged) +
            ": " + state().hs_flash.last.message + "\n";
        EXPECT_FALSE(state().hs_flash.last.message.empty());
        EXPECT_EQ(message_file(), expected);
    }
}

// Bad property input gives an error code and its message.
TEST_F(PackageInterface, BadPropertyInputIsRefusedWithItsMessage) {
    load_natural_gas();
    const std::vector<double> gas(z_.begin(), z_.begin() + nc_);
    struct Case {
        const char* what;
        int nc, nph;
        double P, T;
        std::vector<double> x;
        std::string_view message;
    };
    const Case cases[] = {
        {"no phase", nc_, 0, 10.0, 300.0, gas, kMsgPhaseCount},
        {"four phases", nc_, 4, 10.0, 300.0, gas, kMsgPhaseCount},
        {"component count", nc_ + 1, 1, 10.0, 300.0, gas, kMsgComponentCount},
        {"zero pressure", nc_, 1, 0.0, 300.0, gas, kMsgPressure},
        {"negative temperature", nc_, 1, 10.0, -1.0, gas, kMsgTemperature},
        {"zero composition", nc_, 1, 10.0, 300.0, std::vector<double>(gas.size(), 0.0),
         kMsgComposition},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Flash f = single_phase(2, c.x, c.P, c.T);
        f.nph = c.nph;
        PhasPropResult r;
        int ier = -1;
        PHASPROP(c.nc, f.nph, f.POUT, f.T, f.iphase, f.X, f.beta, everything(), r, ier);
        EXPECT_EQ(ier, kEntryFailed);
        EXPECT_EQ(message_file(), "-1\n" + std::string(c.message) + "\n");
    }
}

// Position (from 0) of the loaded component with this code.
int position_of_code(int code) {
    for (int i = 0; i < state().fluid.NC; ++i) {
        if (state().fluid.code[static_cast<std::size_t>(i)] == code) return i;
    }
    return -1;
}

// The multiphase PT flash through FLASHDRV: methane/n-decane/water splits
// into a liquid, a vapour and an aqueous position, the aqueous one nearly
// pure water; the fractions sum to 1 and balance the feed; each pair of
// positions, re-flashed by the two-phase flash, separates into the same
// compositions; every requested property of the three positions is filled.
TEST_F(PackageInterface, MultiphasePTFlashGivesLiquidVapourAndAqueousPositions) {
    ASSERT_EQ(weave("MDW.CHR", {with_z(kH2O, 0.2), with_z(kC1, 0.5), with_z(kC10, 0.3)}, 1), 0)
        << message_file();
    ASSERT_EQ(load("MDW.CHR", 1), 0) << message_file();
    ASSERT_EQ(state().flash.flash_kind, kFlashKindMultiphase);
    const int water = position_of_code(201);
    ASSERT_GE(water, 0);
    const double T = 350.0, P = 50.0;
    const Flash f = flash(kFlashPT, P, T);
    ASSERT_EQ(f.ier, 0) << message_file();
    ASSERT_EQ(f.nph, 3);
    EXPECT_EQ(f.T, T);
    EXPECT_EQ(f.POUT, P);
    const int liquid = f.position_of(1), vapour = f.position_of(2), aqueous = f.position_of(3);
    ASSERT_GE(liquid, 0);
    ASSERT_GE(vapour, 0);
    ASSERT_GE(aqueous, 0);
    EXPECT_GT(f.x(aqueous)[static_cast<std::size_t>(water)], 0.99);
    EXPECT_NEAR(f.beta[0] + f.beta[1] + f.beta[2], 1.0, 1e-14);
    double zsum = 0.0;
    for (double v : f.z) zsum += v;
    for (int i = 0; i < nc_; ++i) {
        const auto u = static_cast<std::size_t>(i);
        double s = 0.0;
        for (std::size_t k = 0; k < 3; ++k) s += f.beta[k] * f.x(static_cast<int>(k))[u];
        EXPECT_NEAR(s, f.z[u] / zsum, 1e-12) << i;
    }
    for (auto [a, b] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
        SCOPED_TRACE("positions " + std::to_string(a) + " and " + std::to_string(b));
        const auto ua = static_cast<std::size_t>(a), ub = static_cast<std::size_t>(b);
        std::vector<double> mix(static_cast<std::size_t>(nc_));
        for (std::size_t i = 0; i < mix.size(); ++i) {
            mix[i] = f.beta[ua] * f.x(a)[i] + f.beta[ub] * f.x(b)[i];
        }
        std::vector<double> x(mix.size()), y(mix.size());
        int option = 0, nphase = 0, ier = 0;
        double ZL = 0.0, ZV = 0.0, beta = 0.0;
        TPFLASH2(nc_, P, T, mix, option, x, y, ZL, ZV, beta, nphase, ier);
        ASSERT_EQ(nphase, 2);
        double da = 0.0, db = 0.0;
        for (std::size_t i = 0; i < mix.size(); ++i) da = std::max(da, std::abs(f.x(a)[i] - x[i]));
        const bool direct = da < 0.5;
        for (std::size_t i = 0; i < mix.size(); ++i) {
            da = std::abs(f.x(a)[i] - (direct ? x[i] : y[i]));
            db = std::abs(f.x(b)[i] - (direct ? y[i] : x[i]));
            EXPECT_LT(da, 1e-7) << i;
            EXPECT_LT(db, 1e-7) << i;
        }
    }
    int ier = -1;
    const PhasPropResult r = props(f, everything(), ier);
    ASSERT_EQ(ier, 0) << message_file();
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("position " + std::to_string(k));
        const double values[] = {r.Z[k], r.density[k], r.density_dT[k], r.density_dP[k],
                                 r.M[k], r.enthalpy[k], r.entropy[k], r.heat_capacity[k],
                                 r.viscosity[k], r.conductivity[k], r.sound_speed[k],
                                 r.cp_cv[k], r.joule_thomson[k], r.interfacial_tension[k]};
        // The water phase has no Joule-Thomson coefficient of its own (0).
        const std::size_t count = static_cast<int>(k) == aqueous ? std::size(values) - 2 : std::size(values);
        for (std::size_t v = 0; v < count; ++v) {
            EXPECT_TRUE(std::isfinite(values[v])) << "property " << v;
            EXPECT_NE(values[v], 0.0) << "property " << v;
        }
        EXPECT_TRUE(std::isfinite(values[std::size(values) - 1]));
        EXPECT_NE(values[std::size(values) - 1], 0.0);
    }
}

// IAUTO chooses Huron-Vidal mixing and the multiphase flash for a fluid with
// methanol and water; the flash gives three phases that balance the feed,
// and methanol goes mostly into the aqueous one.
TEST_F(PackageInterface, AutomaticChoiceFlashesMethanolIntoTheWater) {
    ASSERT_EQ(weave("MEOHW.CHR",
                    {with_z(kH2O, 0.3), with_z(kC1, 0.45), with_z(kC7, 0.15), with_z(kMeOH, 0.1)},
                    1),
              0)
        << message_file();
    ASSERT_EQ(load("MEOHW.CHR", 0, 0, 1), 0) << message_file();
    ASSERT_EQ(state().eos.model, kEosSrkHuronVidal);
    const Flash f = flash(kFlashPT, 50.0, 300.0);
    ASSERT_EQ(f.ier, 0) << message_file();
    ASSERT_EQ(f.nph, 3);
    const int aqueous = f.position_of(3);
    ASSERT_GE(aqueous, 0);
    const auto meoh = static_cast<std::size_t>(position_of_code(901));
    double zsum = 0.0;
    for (double v : f.z) zsum += v;
    EXPECT_GT(f.beta[static_cast<std::size_t>(aqueous)] * f.x(aqueous)[meoh], 0.8 * f.z[meoh] / zsum);
    for (std::size_t i = 0; i < f.z.size(); ++i) {
        double s = 0.0;
        for (std::size_t k = 0; k < 3; ++k) s += f.beta[k] * f.x(static_cast<int>(k))[i];
        EXPECT_NEAR(s, f.z[i] / zsum, 1e-12) << i;
    }
}

// The multiphase PH flash returns the temperature of the multiphase PT flash
// whose enthalpy, summed over its phases, it is given, whatever temperature
// the caller passes.
TEST_F(PackageInterface, MultiphasePHFlashReturnsThePTFlashsTemperature) {
    ASSERT_EQ(weave("MDW.CHR", {with_z(kH2O, 0.2), with_z(kC1, 0.5), with_z(kC10, 0.3)}, 1), 0);
    ASSERT_EQ(load("MDW.CHR", 1), 0);
    for (const double T : {300.0, 350.0}) {
        SCOPED_TRACE(T);
        const Flash pt = flash(kFlashPT, 20.0, T);
        ASSERT_EQ(pt.ier, 0) << message_file();
        ASSERT_EQ(pt.nph, 3);
        const double H = enthalpy_of(pt);
        for (const double T0 : {150.0, 800.0}) {
            const Flash ph = flash(kFlashPH, 20.0, H, T0);
            ASSERT_EQ(ph.ier, 0) << message_file();
            EXPECT_NEAR(ph.T, T, 1e-6);
            EXPECT_EQ(ph.nph, 3);
            EXPECT_NEAR(enthalpy_of(ph), H, 1e-6 * std::fabs(H));
        }
    }
}

// A multiphase PT flash that does not converge (here: the bound on its
// three-phase solutions lowered to none) fails with "PT flash not
// converged", returns no phase and keeps the loaded fluid.
TEST_F(PackageInterface, MultiphasePTFlashNotConvergedReturnsNoPhase) {
    ASSERT_EQ(weave("MDW.CHR", {with_z(kH2O, 0.2), with_z(kC1, 0.5), with_z(kC10, 0.3)}, 1), 0);
    ASSERT_EQ(load("MDW.CHR", 1), 0);
    state().mp.flash_cycle_bound = 0;
    const Flash f = flash(kFlashPT, 50.0, 350.0);
    EXPECT_EQ(f.ier, kEntryFailed);
    EXPECT_EQ(f.nph, 0);
    EXPECT_EQ(message_file(), "-1\n" + std::string(kMsgPtNotConverged) + "\n");
    EXPECT_EQ(state().fluid.NC, nc_);
    state().mp.flash_cycle_bound = kMpFlashCycleBound;
    EXPECT_EQ(flash(kFlashPT, 50.0, 350.0).nph, 3);
}

// Calculations the package does not provide, and saturation points that do
// not exist, fail with their own message and an error code; none reports
// success.
TEST_F(PackageInterface, CalculationsNotProvidedFailWithTheirMessage) {
    ASSERT_EQ(weave("GAS.CHR", kNaturalGas, 0), 0);
    struct Case {
        const char* what;
        const char* file;
        int iflash, imodel, mode;
        double P, spec;
        std::string message;
    };
    const Case cases[] = {
        // Enthalpy and entropy no temperature within 100-1500 K meets.
        {"multiphase PH", "GAS.CHR", 1, 0, kFlashPH, 10.0, 1e7, std::string(kMsgPhNotConverged)},
        {"multiphase PS", "GAS.CHR", 1, 0, kFlashPS, 10.0, 1e5, std::string(kMsgPhNotConverged)},
        {"multiphase Pb", "GAS.CHR", 1, 0, kFlashPb, 10.0, 0.5, std::string(kMsgPbMultiphase)},
        // Stable at every pressure the saturation search may try.
        {"multiphase Tb above the cricondentherm", "GAS.CHR", 1, 0, kFlashTb, 10.0, 1000.0,
         std::string(kMsgSaturationPressure)},
        // Above the envelope: no saturation point exists.
        {"two-phase Pb above the cricondenbar", "GAS.CHR", 0, 0, kFlashPb, 900.0, 0.5,
         std::string(kMsgNoTwoPhaseSolution)},
        {"two-phase Tb above the cricondentherm", "GAS.CHR", 0, 0, kFlashTb, 10.0, 1000.0,
         std::string(kMsgNoTwoPhaseSolution)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load(c.file, c.iflash, c.imodel), 0);
        const Flash f = flash(c.mode, c.P, c.spec, 300.0);
        EXPECT_EQ(f.ier, kEntryFailed);
        EXPECT_EQ(f.nph, 0);
        EXPECT_EQ(f.P, c.P);
        EXPECT_EQ(state().fluid.NC, nc_);
        EXPECT_EQ(message_file(), "-1\n" + c.message + "\n");
    }
}

// A routine of the package that throws (a refused argument, an evaluation
// the package does not provide) makes the entry fail with the exception's
// text as its message; memory exhaustion is passed on.
TEST_F(PackageInterface, ExceptionsOfThePackageBecomeErrorCodes) {
    int ier = -1;
    guarded_entry(ier, [] { throw orv::FatalError("Aqueous evaluation not available", -1); });
    EXPECT_EQ(ier, kEntryFailed);
    EXPECT_EQ(message_file(), "-1\nAqueous evaluation not available\n");
    guarded_entry(ier, [] { throw std::out_of_range("composition holds 3 entries, 5 needed"); });
    EXPECT_EQ(ier, kEntryFailed);
    EXPECT_EQ(message_file(), "-1\ncomposition holds 3 entries, 5 needed\n");
    EXPECT_THROW(guarded_entry(ier, [] { throw std::bad_alloc(); }), std::bad_alloc);
    guarded_entry(ier, [] {});
    EXPECT_EQ(ier, 0);
}

// The lines of a text file, without their line ends.
std::vector<std::string> lines_of(const std::string& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Half a unit in the last printed digit of an E15.7 field "0.dddddddE+xx".
double half_digit_of_exp_field(const std::string& field) {
    const auto e = field.find('E');
    return 0.5e-7 * std::pow(10.0, std::stod(field.substr(e + 1))) * (1.0 + 1e-9);
}

// Reads a print file back and holds its numbers against the flash and
// property results they were printed from, to the printed digits.
class PrintFileReader {
public:
    PrintFileReader(std::vector<std::string> lines, int nc) : lines_(std::move(lines)), nc_(nc) {}

    bool at_end() const { return next_ >= lines_.size(); }

    // The flash header of mode 1 or 2 and the two-phase component table.
    void flash(const Flash& f, int mode, double H_Jmol) {
        SCOPED_TRACE("flash print-out");
        const std::string& header = line();
        if (mode == kFlashPT) {
            ASSERT_EQ(header.substr(0, 20), "2-PHASE PT FLASH: P=");
            EXPECT_EQ(header.substr(27, 8), "  BAR T=");
            EXPECT_NEAR(number(header, 35, 7), f.T - 273.15, 0.005 + 1e-9);
            EXPECT_EQ(header.substr(42), " C         ");
        } else {
            ASSERT_EQ(header.substr(0, 20), "2-PHASE PH FLASH: P=");
            EXPECT_EQ(header.substr(27, 8), "  BAR H=");
            EXPECT_NEAR(number(header, 35, 11), H_Jmol / kGasConstant * 0.008314, 0.5e-4 + 1e-9);
            EXPECT_EQ(header.substr(46), " KJ/MOL         ");
        }
        EXPECT_NEAR(number(header, 20, 7), f.POUT * 1.01325, 0.005 + 1e-9);
        EXPECT_EQ(line(), "");
        ASSERT_EQ(f.nph, 2);
        EXPECT_EQ(line(), " TWO PHASES PRESENT");
        next_ += 3;
        const std::string heading = line();
        EXPECT_EQ(heading, "  COMPONENT        TOTAL     " + name(f.iphase[0]) + "  " +
                               name(f.iphase[1]));
        next_ += 2;
        for (int i = 0; i < nc_; ++i) {
            const std::string& row = line();
            EXPECT_EQ(number(row, 2, 2), i + 1);
            EXPECT_EQ(row.substr(8, 8), state().fluid.name[static_cast<std::size_t>(i)]);
            EXPECT_NEAR(number(row, 16, 10), f.z[static_cast<std::size_t>(i)], 5e-7 + 1e-12);
            for (int k = 0; k < 2; ++k) {
                EXPECT_NEAR(number(row, 26 + 10 * k, 10), f.x(k)[static_cast<std::size_t>(i)],
                            5e-7 + 1e-12)
                    << "component " << i << " position " << k;
            }
        }
        next_ += 1;
        const std::string& total = line();
        EXPECT_EQ(total.substr(0, 26), "  TOTAL           1.000000");
        EXPECT_NEAR(number(total, 26, 10), 1.0, 1e-6);
        EXPECT_NEAR(number(total, 36, 10), 1.0, 1e-6);
        next_ += 1;
        EXPECT_EQ(line(), "");
    }

    // The property block of position k with every property and its
    // derivative lines.
    void block(const Flash& f, const PhasPropResult& r, int k) {
        SCOPED_TRACE("property block of position " + std::to_string(k));
        const auto u = static_cast<std::size_t>(k);
        EXPECT_EQ(line(), "");
        EXPECT_EQ(line(), "");
        const std::string& title = line();
        const std::string caption =
            f.iphase[u] == 1 ? " LIQUID PHASE PROPERTIES AT P = " : " VAPOR PHASE PROPERTIES AT P = ";
        ASSERT_EQ(title.substr(0, caption.size()), caption);
        EXPECT_NEAR(number(title, caption.size(), 7), f.POUT * 1.01325, 0.05 + 1e-9);
        EXPECT_NEAR(number(title, caption.size() + 17, 7), f.T - 273.15, 0.05 + 1e-9);
        next_ += 2;
        EXPECT_EQ(line(), " " + std::string(44, '-'));
        const double R = kGasConstant;
        const std::pair<std::string, double> expected[] = {
            {" DENSITY (G/CM3):             ", r.density[u]},
            {" COMPRESSIBILITY FACTOR       ", r.Z[u]},
            {" ENTHALPY (KJ/MOL):           ", r.enthalpy[u] / R * 0.008314},
            {" HEAT CAPACITY (J/MOL/C):     ", r.heat_capacity[u] / R * 8.314},
            {" ENTROPY (J/MOL/C):           ", r.entropy[u] / R * 8.314},
            {" VISCOSITY (CP):              ", r.viscosity[u]},
            {" THERMAL COND. (MN/M)         ", r.conductivity[u]},
            {" KAPPA (CP/CV):               ", r.cp_cv[u]},
            {" VELOCITY OF SOUND (M/S)      ", r.sound_speed[u]},
            {" JOULE THOMSON COEFF. (C/BAR) ", r.joule_thomson[u]},
            {" MOLECULAR WEIGHT (G/MOL)     ", r.M[u]},
        };
        for (const auto& [label, value] : expected) {
            const std::string& l = line();
            ASSERT_EQ(l.size(), 45u) << l;
            EXPECT_EQ(l.substr(0, 30), label);
            const std::string field = l.substr(30);
            EXPECT_NEAR(std::stod(field), value, half_digit_of_exp_field(field)) << label;
        }
        EXPECT_EQ(line(), " " + std::string(44, '-'));

        std::istringstream dent(line());
        std::string label_t, label_p, vt, vp;
        dent >> label_t >> vt >> label_p >> vp;
        EXPECT_EQ(label_t, "DENT");
        EXPECT_NEAR(std::stod(vt), r.density_dT[u], half_digit_of_exp_field(vt));
        EXPECT_EQ(label_p, "DENP");
        EXPECT_NEAR(std::stod(vp), r.density_dP[u], half_digit_of_exp_field(vp));
        std::istringstream denx(line());
        std::string label_x;
        denx >> label_x;
        EXPECT_EQ(label_x, "DENX");
        int i = 0;
        for (std::string v; denx >> v; ++i) {
            ASSERT_LT(i, nc_);
            EXPECT_NEAR(std::stod(v), r.density_dx[u][static_cast<std::size_t>(i)],
                        half_digit_of_exp_field(v));
        }
        EXPECT_EQ(i, nc_);
    }

    // The liquid-vapour tension line.
    void tension(const PhasPropResult& r) {
        const std::string& l = line();
        EXPECT_EQ(l.substr(0, 49), " INTERFACIAL TENSION (MN/M) - LIQUID  /VAPOR    =");
        EXPECT_NEAR(number(l, 49, 8), r.interfacial_tension[0], 0.5e-4 + 1e-9);
    }

private:
    const std::string& line() {
        static const std::string past_end = "<past the end of the print file>";
        return next_ < lines_.size() ? lines_[next_++] : past_end;
    }
    static double number(const std::string& l, std::size_t from, std::size_t width) {
        return from + width <= l.size() ? std::stod(l.substr(from, width)) : kNaN;
    }
    static std::string name(int code) {
        switch (code) {
        case 1: return "LIQUID  ";
        case 2: return "VAPOR   ";
        default: return "        ";
        }
    }

    std::vector<std::string> lines_;
    int nc_;
    std::size_t next_ = 0;
};

// With a print file opened by OPENOUT, a two-phase PT flash and a PH flash,
// each followed by PHASPROP with every request, write in order the header,
// the component table, the block of each phase with its derivative lines
// and the tension line; every printed number reads back as the result it
// was printed from. Printing changes neither the error codes nor a result.
TEST_F(PackageInterface, PrintFileHoldsTheFlashesAndPhasePropertiesInOrder) {
    load_natural_gas();
    const double P = 40.0 * kAtmPerBar;
    const double T = 253.15;
    int ier = -1;
    // Without a print file first: the reference results, nothing written.
    std::ostringstream console;
    io::channels().set_default_output(&console);
    const Flash pt_quiet = flash(kFlashPT, P, T);
    const PhasPropResult r_quiet = props(pt_quiet, everything(), ier);
    ASSERT_EQ(ier, 0);
    const double H = pt_quiet.beta[0] * r_quiet.enthalpy[0] + pt_quiet.beta[1] * r_quiet.enthalpy[1];
    const Flash ph_quiet = flash(kFlashPH, P, H, 300.0);
    const PhasPropResult rh_quiet = props(ph_quiet, everything(), ier);
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(console.str(), "");

    OPENOUT(1, "PRINT.OUT", 30, 40, ier);
    ASSERT_EQ(ier, 0);
    const Flash pt = flash(kFlashPT, P, T);
    ASSERT_EQ(pt.ier, 0);
    ASSERT_EQ(pt.nph, 2);
    const PhasPropResult r = props(pt, everything(), ier);
    ASSERT_EQ(ier, 0);
    const Flash ph = flash(kFlashPH, P, H, 300.0);
    ASSERT_EQ(ph.ier, 0);
    ASSERT_EQ(ph.nph, 2);
    const PhasPropResult rh = props(ph, everything(), ier);
    ASSERT_EQ(ier, 0);
    OPENOUT(0, "", 30, 40, ier);
    EXPECT_EQ(console.str(), "");

    // The same results, bit for bit, with and without the print-out.
    for (const auto& [quiet, printed] : {std::pair{&pt_quiet, &pt}, std::pair{&ph_quiet, &ph}}) {
        EXPECT_EQ(printed->T, quiet->T);
        EXPECT_EQ(printed->POUT, quiet->POUT);
        EXPECT_EQ(printed->iphase, quiet->iphase);
        EXPECT_EQ(printed->beta, quiet->beta);
        EXPECT_EQ(printed->X, quiet->X);
        EXPECT_EQ(printed->z, quiet->z);
    }
    for (const auto& [quiet, printed] : {std::pair{&r_quiet, &r}, std::pair{&rh_quiet, &rh}}) {
        EXPECT_EQ(printed->density, quiet->density);
        EXPECT_EQ(printed->density_dx, quiet->density_dx);
        EXPECT_EQ(printed->enthalpy, quiet->enthalpy);
        EXPECT_EQ(printed->entropy, quiet->entropy);
        EXPECT_EQ(printed->viscosity, quiet->viscosity);
        EXPECT_EQ(printed->interfacial_tension, quiet->interfacial_tension);
    }

    PrintFileReader file(lines_of("PRINT.OUT"), nc_);
    file.flash(pt, kFlashPT, 0.0);
    file.block(pt, r, 0);
    file.block(pt, r, 1);
    file.tension(r);
    file.flash(ph, kFlashPH, H);
    file.block(ph, rh, 0);
    file.block(ph, rh, 1);
    file.tension(rh);
    EXPECT_TRUE(file.at_end());
}

// After a load the print-out shows bar and degrees C: a PT flash at 1 atm
// and 273.15 K prints its header so; the gas without its heavy ends is one
// phase there and prints the one-phase table.
TEST_F(PackageInterface, PrintFileOfAOnePhaseFlashAtOneAtmosphere) {
    load_natural_gas();
    int ier = -1;
    OPENOUT(1, "PRINT.OUT", 30, 40, ier);
    ASSERT_EQ(ier, 0);
    std::vector<double> light(z_.begin(), z_.begin() + nc_);
    std::fill(light.begin() + 4, light.end(), 0.0);  // N2, CO2, C1 and C2 only
    const Flash f = flash(kFlashPT, 1.0, 273.15, 250.0, light);
    ASSERT_EQ(f.ier, 0);
    ASSERT_EQ(f.nph, 1);
    ASSERT_EQ(f.iphase[0], 2);
    OPENOUT(0, "", 30, 40, ier);
    const std::vector<std::string> lines = lines_of("PRINT.OUT");
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(2 + 7 + nc_ + 4));
    EXPECT_EQ(lines[0], "2-PHASE PT FLASH: P=   1.01  BAR T=   0.00 C         ");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], " ONE PHASE PRESENT");
    EXPECT_EQ(lines[6], "  COMPONENT        TOTAL     VAPOR   ");
    EXPECT_EQ(lines[static_cast<std::size_t>(9 + nc_ + 1)], "  TOTAL           1.000000  1.000000");
    EXPECT_EQ(lines.back(), "");
}

// OPENOUT opens the print file for appending, after what it held; a print
// file that cannot be opened is reported.
TEST_F(PackageInterface, PrintFileIsAppendedToAndItsOpenFailureReported) {
    load_natural_gas();
    {
        std::ofstream old("PRINT.OUT");
        old << "earlier line\n";
    }
    int ier = -1;
    OPENOUT(1, "PRINT.OUT", 30, 40, ier);
    ASSERT_EQ(ier, 0);
    EXPECT_EQ(state().flash.print_channel, 30);
    PhasPropRequest request;
    request.density[1] = 1;
    props(single_phase(2, std::vector<double>(z_.begin(), z_.begin() + nc_), 20.0, 300.0),
          request, ier);
    ASSERT_EQ(ier, 0);
    // A second OPENOUT closes the print file.
    OPENOUT(0, "", 30, 40, ier);
    EXPECT_EQ(state().flash.print_channel, 0);
    const std::vector<std::string> lines = lines_of("PRINT.OUT");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "earlier line");
    EXPECT_EQ(lines[3], " VAPOR PHASE PROPERTIES AT P =    20.3 BAR; T =    26.9 C");

    OPENOUT(1, "no-such-directory/PRINT.OUT", 30, 40, ier);
    EXPECT_GT(ier, 0);
    EXPECT_EQ(state().flash.print_channel, 0);
    EXPECT_EQ(message_file(), "-1\nUnable to open the output file.\n");
}

// Hot water let down from 5 to 1 bar, under both flash kinds: at its
// boiling point it splits into water and steam of one composition, the
// steam the lesser share; each phase takes its density and its enthalpy
// (entropy) from its own root, so the phases give back the specification
// (both came back as steam, the water with the greater share labelled
// vapour, 3383 J/mol against -37899 asked).
TEST_F(PackageInterface, WaterLetDownBoilsIntoWaterAndSteam) {
    ASSERT_EQ(weave("MDW.CHR", {with_z(kH2O, 0.2), with_z(kC1, 0.5), with_z(kC10, 0.3)}, 1), 0)
        << message_file();
    PhasPropRequest request;
    request.density.fill(1);
    request.enthalpy.fill(1);
    request.entropy.fill(1);
    for (const int iflash : {0, 1}) {
        ASSERT_EQ(load("MDW.CHR", iflash), 0) << message_file();
        std::vector<double> water(static_cast<std::size_t>(nc_), 0.0);
        water[static_cast<std::size_t>(position_of_code(201))] = 1.0;
        for (const double T0 : {393.15, 413.15}) {
            const Flash hot = flash(kFlashPT, 5.0 * kAtmPerBar, T0, 0.0, water);
            ASSERT_EQ(hot.ier, 0);
            ASSERT_EQ(hot.nph, 1);
            int ier = -1;
            const PhasPropResult at_inlet = props(hot, request, ier);
            for (const int mode : {kFlashPH, kFlashPS}) {
                SCOPED_TRACE(std::string(iflash == 0 ? "two-phase" : "multiphase") +
                             (mode == kFlashPH ? " PH from " : " PS from ") + std::to_string(T0) + " K");
                const double spec = mode == kFlashPH ? at_inlet.enthalpy[0] : at_inlet.entropy[0];
                const Flash r = flash(mode, 1.0 * kAtmPerBar, spec, 300.0, water);
                ASSERT_EQ(r.ier, 0) << message_file();
                ASSERT_EQ(r.nph, 2);
                const int w = r.position_of(3), v = r.position_of(2);
                ASSERT_GE(w, 0);
                ASSERT_GE(v, 0);
                const PhasPropResult out = props(r, request, ier);
                EXPECT_EQ(ier, 0);
                const auto uw = static_cast<std::size_t>(w), uv = static_cast<std::size_t>(v);
                EXPECT_LT(r.beta[uv], 0.2);
                EXPECT_GT(out.density[uw], 100.0 * out.density[uv]);
                const auto& value = mode == kFlashPH ? out.enthalpy : out.entropy;
                EXPECT_NEAR(r.beta[uw] * value[uw] + r.beta[uv] * value[uv], spec, 1e-6 * std::abs(spec) + 1e-6);
            }
        }
    }
}

} // namespace
} // namespace orv::pvt
