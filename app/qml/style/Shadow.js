.pragma library
// Soft shadows and glows drawn as gradients whose stops follow a Gaussian blur's fall-off. The
// fall-off is computed, not sampled: nothing is blurred at run time, so a shadow costs the first
// frame no more than a gradient does.

// The error function (Abramowitz and Stegun 7.1.26; within 1.5e-7).
function erf(x) {
    const t = 1 / (1 + 0.3275911 * Math.abs(x))
    const y = 1 - ((((1.061405429 * t - 1.453152027) * t + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t * Math.exp(-x * x)
    return x >= 0 ? y : -y
}

// What a blur of deviation `sigma` leaves at distance `d` from the middle of a band `half` wide on
// each side (a stroke), as a fraction of the band's own opacity.
function band(d, half, sigma) {
    const s = sigma * Math.SQRT2
    return 0.5 * (erf((half - d) / s) + erf((half + d) / s))
}

// The same at distance `d` outside the edge of a filled shape (negative inside it).
function edge(d, sigma) {
    return 0.5 * (1 - erf(d / (sigma * Math.SQRT2)))
}

// Fills `gradient` from position 0 at distance `from` to position 1 at distance `to`, the colour
// `rgb` ([r, g, b] from 0 to 1) at `opacity` times `falloff(distance)`.
function fill(gradient, from, to, falloff, rgb, opacity) {
    const steps = 16
    const c = rgb.map(v => Math.round(v * 255)).join(",")
    for (let i = 0; i <= steps; ++i) {
        const d = from + (to - from) * i / steps
        gradient.addColorStop(i / steps, "rgba(" + c + "," + (opacity * falloff(d)).toFixed(4) + ")")
    }
}
