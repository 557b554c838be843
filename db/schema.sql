-- Quillorbit's tables in the hosted auth and database service, with their row rules.
-- The service provides the roles `anon` (public key) and `authenticated` (a signed-in user),
-- the table auth.users, and auth.uid() / auth.jwt(), read from the request's JWT claims.
-- Operators are users whose app_metadata (written only by the server) has role "operator".
-- The local stand-in (tools/standin/auth/tables.mjs) enforces exactly these rules.

begin;

-- ---------- Who is asking ----------

create or replace function public.is_operator() returns boolean
  language sql stable
  set search_path = ''
as $$
  select coalesce(auth.jwt() -> 'app_metadata' ->> 'role' = 'operator', false)
$$;
revoke all on function public.is_operator() from public;
grant execute on function public.is_operator() to anon, authenticated;

-- ---------- Profiles: one per account, made by the service, read and renamed by their owner ----------

create table public.user_profiles (
  id uuid primary key references auth.users (id) on delete cascade,
  full_name text check (char_length(full_name) <= 200),
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
alter table public.user_profiles enable row level security;
revoke all on public.user_profiles from anon, authenticated;
grant select, update (full_name, updated_at) on public.user_profiles to anon, authenticated;
create policy "owners read their profile" on public.user_profiles
  for select to authenticated using (id = auth.uid());
create policy "owners rename their profile" on public.user_profiles
  for update to authenticated using (id = auth.uid()) with check (id = auth.uid());

-- The service's own write: a profile row for every new account, named from its sign-up data.
create or replace function public.create_user_profile() returns trigger
  language plpgsql security definer
  set search_path = ''
as $$
begin
  insert into public.user_profiles (id, full_name)
  values (new.id, case when jsonb_typeof(new.raw_user_meta_data -> 'full_name') = 'string'
                       then left(new.raw_user_meta_data ->> 'full_name', 200) end);
  return new;
end
$$;
revoke all on function public.create_user_profile() from public;
create trigger create_user_profile after insert on auth.users
  for each row execute function public.create_user_profile();

-- ---------- Run history: each user's own runs ----------

create table public.quillations (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references auth.users (id) on delete cascade,
  filename text not null,
  file_size_bytes bigint,
  audio_duration_seconds numeric,
  processing_status text,
  processing_completed_at timestamptz,
  output_urls jsonb,
  created_at timestamptz not null default now()
);
create index quillations_user_id on public.quillations (user_id);
alter table public.quillations enable row level security;
revoke all on public.quillations from anon, authenticated;
grant select, insert, update on public.quillations to anon, authenticated;
create policy "owners read their runs" on public.quillations
  for select to authenticated using (user_id = auth.uid());
create policy "owners record their runs" on public.quillations
  for insert to authenticated with check (user_id = auth.uid());
create policy "owners update their runs" on public.quillations
  for update to authenticated using (user_id = auth.uid()) with check (user_id = auth.uid());

-- ---------- Contact messages: anyone sends, only operators read and mark them ----------

create table public.contact_submissions (
  id uuid primary key default gen_random_uuid(),
  name text not null check (char_length(name) between 1 and 200),
  email text not null check (char_length(email) <= 254 and email ~ '^[^@]+@[^@]+$'),
  subject text not null check (subject in
    ('general', 'support', 'feedback', 'feature', 'partnership', 'data-deletion', 'other')),
  message text not null check (char_length(message) between 1 and 10000),
  status text not null default 'new' check (status in ('new', 'read')),
  created_at timestamptz not null default now()
);
create index contact_submissions_created_at on public.contact_submissions (created_at desc);
alter table public.contact_submissions enable row level security;
revoke all on public.contact_submissions from anon, authenticated;
grant insert (name, email, subject, message, created_at) on public.contact_submissions to anon, authenticated;
grant select, update (status) on public.contact_submissions to authenticated;
create policy "anyone sends a message" on public.contact_submissions
  for insert to anon, authenticated with check (true);
create policy "operators read messages" on public.contact_submissions
  for select to authenticated using (public.is_operator());
create policy "operators mark messages" on public.contact_submissions
  for update to authenticated using (public.is_operator()) with check (public.is_operator());

-- The server's clock dates a message, whatever time the sender gave, so none jumps the queue.
create or replace function public.stamp_contact_submission() returns trigger
  language plpgsql
  set search_path = ''
as $$
begin
  new.created_at := now();
  new.status := 'new';
  return new;
end
$$;
create trigger stamp_contact_submission before insert on public.contact_submissions
  for each row execute function public.stamp_contact_submission();

commit;
