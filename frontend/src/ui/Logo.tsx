import { useId } from 'react';

interface LogoProps {
  size?: number;
  className?: string;
}

/**
 * The cube mark with its glowing green core, drawn inline. The gradient and
 * filter ids get a per-instance suffix, so two logos on one page never
 * borrow each other's definitions.
 */
export function Logo({ size = 28, className }: LogoProps) {
  const suffix = useId().replace(/[^A-Za-z0-9_-]/g, '');
  const core = `brandCubeCore-${suffix}`;
  const glow = `brandCubeGlow-${suffix}`;
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 100 100"
      aria-hidden="true"
      focusable="false"
    >
      <defs>
        <linearGradient id={core} x1="0%" y1="0%" x2="100%" y2="100%">
          <stop offset="0%" stopColor="#10B981" />
          <stop offset="100%" stopColor="#047857" />
        </linearGradient>
        <filter id={glow} x="-20%" y="-20%" width="140%" height="140%">
          <feGaussianBlur in="SourceGraphic" stdDeviation="3" result="blur" />
          <feMerge>
            <feMergeNode in="blur" />
            <feMergeNode in="SourceGraphic" />
          </feMerge>
        </filter>
      </defs>
      <polygon points="50,85 15,65 15,35 50,55" fill="#1E293B" />
      <polygon points="50,85 85,65 85,35 50,55" fill="#0F172A" />
      <polygon points="50,15 15,35 50,55 85,35" fill="#334155" />
      <polygon points="50,25 35,35 50,45 65,35" fill={`url(#${core})`} filter={`url(#${glow})`} />
      <polygon points="50,45 35,35 35,45 50,55" fill="#047857" />
      <polygon points="50,45 65,35 65,45 50,55" fill="#064E3B" />
    </svg>
  );
}
