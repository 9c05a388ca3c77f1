// The package interface tests' fixture: fluids handed to WEAVEFLU (a lean
// natural gas with a C7+ plus fraction, defined components with their
// properties), a flash result as FLASHDRV returns it, and a fixture that
// characterises, loads and flashes in a directory of its own with the
// package state and the channels reset around each test.
#pragma once

#include "pvt/interface.hpp"

#include "common/channels.hpp"
#include "pvt/eos_fug.hpp"
#include "pvt/state.hpp"
#include "pvt/weave.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace orv::pvt::interfacetest {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kAtmPerBar = 1.0 / 1.01325;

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
inline const std::vector<Comp> kNaturalGas = {
    {202, 0.005, 0, 0, 0, 0, 0, 0}, {203, 0.012, 0, 0, 0, 0, 0, 0},
    {101, 0.800, 0, 0, 0, 0, 0, 0}, {102, 0.075, 0, 0, 0, 0, 0, 0},
    {103, 0.040, 0, 0, 0, 0, 0, 0}, {104, 0.008, 0, 0, 0, 0, 0, 0},
    {105, 0.012, 0, 0, 0, 0, 0, 0}, {106, 0.005, 0, 0, 0, 0, 0, 0},
    {107, 0.005, 0, 0, 0, 0, 0, 0}, {108, 0.006, 0, 0, 0, 0, 0, 0},
    {7, 0.032, 140.0, 0, 0, 0, 0.78, 0}};
inline constexpr int kGasDefined = 10;   // N2 .. C6
inline constexpr int kGasPseudo = 6;     // pseudo-components the plus fraction is lumped into

// Defined components given with their properties (mode 1).
inline const Comp kC1{101, 0, 16.043, 45.4, 190.6, 0.008, 0.300, 111.7};
inline const Comp kC3{103, 0, 44.097, 41.9, 369.8, 0.152, 0.507, 231.1};
inline const Comp kH2O{201, 0, 18.015, 218.0, 647.3, 0.344, 0.999, 373.2};
inline const Comp kMeOH{901, 0, 32.042, 79.9, 512.6, 0.565, 0.796, 337.7};
// n-heptane and n-decane as carbon-number fractions with their own properties.
inline const Comp kC7{7, 0, 100.204, 27.0, 540.2, 0.350, 0.688, 371.6};
inline const Comp kC10{10, 0, 142.285, 20.8, 617.7, 0.490, 0.734, 447.3};

inline Comp with_z(Comp c, double z) {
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
inline PhasPropRequest everything() {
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
inline double fugacity_mismatch(const Flash& f, int nc) {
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

// Position (from 0) of the loaded component with this code.
inline int position_of_code(int code) {
    for (int i = 0; i < state().fluid.NC; ++i) {
        if (state().fluid.code[static_cast<std::size_t>(i)] == code) return i;
    }
    return -1;
}

} // namespace orv::pvt::interfacetest
